#pragma once
// 32-bit little-endian fields of the BMP header.
#include <cstdint>
#include <ostream>

#include "platform/byte_order.h"

// The four bytes of value, least significant first.
inline void write_uint32(std::uint32_t value, std::ostream& out)
{
    std::uint8_t bytes[4];
    platform::put_little_endian(bytes, value);
    out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The same bytes as write_uint32 of the same bit pattern.
inline void write_int32(std::int32_t value, std::ostream& out) { write_uint32(static_cast<std::uint32_t>(value), out); }
