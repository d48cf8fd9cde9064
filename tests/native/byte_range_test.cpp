/*
 * Checks how doubles from a request become unsigned 64-bit offsets and how an offset and size
 * become an inclusive byte range. Truncation toward zero, clamping of negative, NaN and too-large
 * inputs, and refusal of empty sizes are each pinned down by a table.
 */
#include "http/byte_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillfern {
namespace {

// Every input at or above 2^64, including infinity, saturates to this value.
constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();

// Fractions truncate toward zero (2.9 gives 2), anything below zero or NaN gives 0, and
// 9007199254740993.0 is already 9007199254740992 as a double before the call.
TEST(SaturateToU64, Table) {
  const struct {
    double in;
    std::uint64_t out;
  } cases[] = {
      {0, 0},
      {0.5, 0},
      {2.9, 2},
      {-0.5, 0},
      {-10, 0},
      {NAN, 0},
      {-INFINITY, 0},
      {INFINITY, max},
      {1e30, max},
      {18446744073709551616.0, max},
      {18446744073709549568.0, 18446744073709549568ull},
      {9007199254740993.0, 9007199254740992ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(saturate_to_u64(c.in), c.out);
  }
}

// first is the saturated offset and last is first plus the saturated size minus one, capped at
// max. So {5.9, 3.2} gives 5 and 3, then 5 to 7. A size that truncates to zero, or is negative or
// NaN, gives no range.
TEST(ByteRange, Table) {
  const struct {
    double offset, size;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
  } cases[] = {
      {0, 1, {{0, 0}}},        {1000, 24, {{1000, 1023}}},
      {5.9, 3.2, {{5, 7}}},    {-10, 4, {{0, 3}}},
      {1e30, 1, {{max, max}}}, {18446744073709549568.0, 1e6, {{18446744073709549568ull, max}}},
      {7, 0, std::nullopt},    {7, 0.5, std::nullopt},
      {7, -3, std::nullopt},   {7, NAN, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.size);
    const auto range = byte_range(c.offset, c.size);
    // Compare presence first, so the fields are read only when both sides hold a range.
    ASSERT_EQ(range.has_value(), c.range.has_value());
    if (range) {
      EXPECT_EQ(range->first, c.range->first);
      EXPECT_EQ(range->last, c.range->second);
    }
  }
}

}  // namespace
}  // namespace quillfern
