/*
 * Exercises the Bytes container through growth, shrinking, resizing and insertion, under both
 * page-commit modes. Every written byte comes from a position-dependent pattern, so any byte that
 * is moved, lost or stale fails the check.
 */
#include "base/bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillfern {
namespace {

// A byte that tells its position, so that a moved or lost piece shows.
std::uint8_t pattern(std::size_t i) { return static_cast<std::uint8_t>(i * 2654435761u >> 13); }

// Returns false at the first byte that differs from pattern at its index; an empty buffer holds
// the pattern.
bool holds_pattern(const Bytes& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != pattern(i)) return false;
  }
  return true;
}

// Fills by appending whole pieces until the total is reached. The last piece may overshoot the
// total, so the size is not always exact.
TEST(Bytes, GrowingKeepsEveryByte) {
  // Pieces as the network delivers them, across the change from heap to mapping and remappings.
  const struct {
    const char* name;
    std::size_t piece, total;
    std::size_t reserved;  // first reservation, 0 for none
  } cases[] = {
      {"small pieces into a mapping", 4093, 5 << 20, 0},
      {"pieces of a megabyte", 1 << 20, 9 << 20, 0},
      {"from a small reservation", 256 << 10, 3 << 20, 1000},
      {"past a mapped reservation", 300 << 10, 4 << 20, (1 << 20) + 1},
  };
  // Each case runs twice, once for each commit mode, so both must keep the same bytes.
  for (const PageCommit commit : {PageCommit::at_once, PageCommit::on_first_write}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Bytes bytes(commit);
      // A zero in the table means the case starts from a default-constructed buffer with no
      // reserve call.
      if (c.reserved != 0) bytes.reserve(c.reserved);
      std::vector<std::uint8_t> piece(c.piece);
      while (bytes.size() < c.total) {
        // Each piece is rewritten to match its destination offsets, so a misplaced piece breaks
        // the pattern.
        for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = pattern(bytes.size() + i);
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        // Checked after every append, not only at the end, since any regrowth could break it.
        ASSERT_GE(bytes.capacity(), bytes.size());
      }
      EXPECT_TRUE(holds_pattern(bytes));
      bytes.shrink_to_fit();
      EXPECT_TRUE(holds_pattern(bytes));
      // After shrinking, the spare room must be under 4096 bytes, whatever the commit mode or path
      // taken.
      EXPECT_LT(bytes.capacity() - bytes.size(), 4096u);
    }
  }
}

// A large reservation holding only 1000 bytes must shrink to exactly 1000, not to a rounded size.
TEST(Bytes, ShrinkingBelowAMappingKeepsTheBytes) {
  Bytes bytes(PageCommit::on_first_write);
  bytes.reserve(8 << 20);
  for (std::size_t i = 0; i < 1000; ++i) bytes.push_back(pattern(i));
  bytes.shrink_to_fit();
  EXPECT_EQ(bytes.capacity(), 1000u);
  EXPECT_TRUE(holds_pattern(bytes));
}

// A 100-byte and a 3 MiB buffer are filled with 0xab, cleared, and resized. The regrown bytes must
// read as zero, not as the old contents.
TEST(Bytes, NewBytesAreTheValueGivenWhateverTheRoomHeldBefore) {
  for (const std::size_t size : {std::size_t{100}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    Bytes bytes(size, 0xab);
    bytes.clear();
    bytes.resize(size);
    EXPECT_EQ(bytes, Bytes(size, 0));
    // Growing with an explicit value must place that value in the new tail.
    bytes.resize(size + 10, 7);
    EXPECT_EQ(bytes.back(), 7);
  }
}

TEST(Bytes, InsertInTheMiddleMovesTheRestUp) {
  Bytes bytes{1, 2, 5};
  const std::vector<std::uint8_t> middle{3, 4};
  bytes.insert(bytes.begin() + 2, middle.begin(), middle.end());
  EXPECT_EQ(bytes, (Bytes{1, 2, 3, 4, 5}));
  // Inserting a count of copies at the front shifts every existing byte up by two.
  bytes.insert(bytes.begin(), 2, 0);
  EXPECT_EQ(bytes, (Bytes{0, 0, 1, 2, 3, 4, 5}));
  // The copy must be independent: popping from the original leaves the copy at seven bytes and
  // unequal.
  Bytes copy = bytes;
  bytes.pop_back();
  EXPECT_EQ(copy.size(), 7u);
  EXPECT_NE(copy, bytes);
}

}  // namespace
}  // namespace quillfern
