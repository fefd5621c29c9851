#pragma once
// 32-bit little-endian fields of the BMP header.
#include <cstdint>
#include <ostream>

// The four bytes of value, least significant first.
inline void write_uint32(std::uint32_t value, std::ostream& out)
{
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
    out.write(bytes, 4);
}

// The same bytes as write_uint32 of the same bit pattern.
inline void write_int32(std::int32_t value, std::ostream& out) { write_uint32(static_cast<std::uint32_t>(value), out); }
