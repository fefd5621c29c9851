#pragma once
// Byte order of file fields: a value with its bytes reversed, and unsigned
// integers put into and taken from bytes most or least significant byte
// first, whatever the host's own order.
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace platform {

// The value whose bytes are those of v in reverse order. Only bytes move,
// so every bit pattern survives, a double's NaNs included.
template <class T>
    requires std::is_trivially_copyable_v<T>
constexpr T reverse_bytes(T v)
{
    using Bytes = std::array<unsigned char, sizeof(T)>;
    const Bytes in = std::bit_cast<Bytes>(v);
    Bytes out{};
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = in[in.size() - 1 - i];
    return std::bit_cast<T>(out);
}

// v with its bytes in memory as a big-endian field holds them.
template <class T>
constexpr T big_endian(T v)
{
    if constexpr (std::endian::native == std::endian::little)
        return reverse_bytes(v);
    else
        return v;
}

// The bytes of v into at, the most significant first.
template <std::unsigned_integral T>
constexpr void put_big_endian(std::uint8_t* at, T v)
{
    for (std::size_t b = 0; b < sizeof(T); ++b) at[b] = static_cast<std::uint8_t>(v >> (8 * (sizeof(T) - 1 - b)));
}

// The bytes of v into at, the least significant first.
template <std::unsigned_integral T>
constexpr void put_little_endian(std::uint8_t* at, T v)
{
    for (std::size_t b = 0; b < sizeof(T); ++b) at[b] = static_cast<std::uint8_t>(v >> (8 * b));
}

// The value whose bytes put_big_endian puts at at.
template <std::unsigned_integral T>
constexpr T get_big_endian(const std::uint8_t* at)
{
    T v = 0;
    for (std::size_t b = 0; b < sizeof(T); ++b) v = static_cast<T>(v << 8 | at[b]);
    return v;
}

// The value whose bytes put_little_endian puts at at.
template <std::unsigned_integral T>
constexpr T get_little_endian(const std::uint8_t* at)
{
    T v = 0;
    for (std::size_t b = sizeof(T); b-- > 0;) v = static_cast<T>(v << 8 | at[b]);
    return v;
}

} // namespace platform
