#pragma once
// Big-endian fields for the writers of binary tag formats: 16- and 32-bit
// numbers, most significant byte first, and strings prefixed by their 16-bit
// byte count (no terminator).
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/byte_io.h"
#include "platform/byte_order.h"

// The low 16 bits of value.
inline void write_short_be(ByteSink& sink, int value)
{
    std::uint8_t b[2];
    platform::put_big_endian(b, static_cast<std::uint16_t>(value));
    sink.put_pair(b[0], b[1]);
}

// All 32 bits of value.
inline void write_int_be(ByteSink& sink, int value)
{
    std::uint8_t b[4];
    platform::put_big_endian(b, static_cast<std::uint32_t>(value));
    sink.put_pair(b[0], b[1]);
    sink.put_pair(b[2], b[3]);
}

// Its byte count as with write_short_be, then its bytes.
inline void write_nbt_string(ByteSink& sink, std::string_view text)
{
    write_short_be(sink, static_cast<int>(text.size()));
    sink.put({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}
