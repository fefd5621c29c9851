/*
 * Checks the byte-order helpers. Unsigned values of 8 to 64 bits are written and read big- and
 * little-endian against expected byte lists. reverse_bytes is checked at compile time.
 * big_endian's result is checked byte by byte in memory.
 */
#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

template <class T>
struct Field {
    T value;
    std::vector<std::uint8_t> big;  // its bytes most significant first
};

// Every width, with bytes that are all different, so a byte taken from the
// wrong place or shifted by the wrong amount shows.
template <class T>
void check_fields(const std::vector<Field<T>>& fields)
{
    for (const Field<T>& f : fields) {
        std::array<std::uint8_t, sizeof(T)> bytes{};
        platform::put_big_endian(bytes.data(), f.value);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), f.big) << f.value;
        EXPECT_EQ(platform::get_big_endian<T>(f.big.data()), f.value);

        // The little-endian bytes are the big list reversed, so one table serves both orders.
        const std::vector<std::uint8_t> little(f.big.rbegin(), f.big.rend());
        platform::put_little_endian(bytes.data(), f.value);
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), little) << f.value;
        EXPECT_EQ(platform::get_little_endian<T>(little.data()), f.value);
    }
}

TEST(ByteOrder, FieldsPutAndGetTheirBytesInOrder)
{
    check_fields<std::uint8_t>({{0xA5, {0xA5}}});
    // 0xFF00 and 0x00FF catch swapped halves, which a symmetric value would hide.
    check_fields<std::uint16_t>({{0x0102, {1, 2}}, {0xFF00, {0xFF, 0}}, {0x00FF, {0, 0xFF}}});
    check_fields<std::uint32_t>({{54, {0, 0, 0, 54}}, {0xFFFFFFFE, {0xFF, 0xFF, 0xFF, 0xFE}}, {0x01020304, {1, 2, 3, 4}}});
    check_fields<std::uint64_t>({{0x0102030405060708ull, {1, 2, 3, 4, 5, 6, 7, 8}},
                                 {0x8000000000000001ull, {0x80, 0, 0, 0, 0, 0, 0, 1}}});
}

TEST(ByteOrder, ReversedBytesAndTheBigEndianInMemory)
{
    static_assert(platform::reverse_bytes(std::uint16_t{0x0102}) == 0x0201);
    static_assert(platform::reverse_bytes(std::uint32_t{0x01020304}) == 0x04030201);
    // reverse_bytes also takes a double, and reversing twice restores it exactly.
    static_assert(platform::reverse_bytes(platform::reverse_bytes(1.5)) == 1.5);
    // Whatever the host order, big_endian gives a value whose bytes in memory run most significant
    // first.
    const std::uint32_t v = platform::big_endian(std::uint32_t{0x01020304});
    std::array<std::uint8_t, 4> in_memory{};
    std::memcpy(in_memory.data(), &v, sizeof v);
    EXPECT_EQ(in_memory, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

} // namespace
