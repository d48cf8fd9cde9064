#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "base/outcome.h"

namespace quillfern {

// One chunk as the container's table gives it: its stored bytes and the checksum they must have.
struct StoredChunk {
  std::span<const std::uint8_t> bytes;
  std::span<const std::uint8_t> checksum;
};

// Checks the chunks' checksums in order. For a large container the hashing runs on a thread of
// its own, ahead of the decoder, so that it overlaps the inflating instead of adding to it.
class BlteChecksums {
 public:
  explicit BlteChecksums(std::vector<StoredChunk> chunks);
  BlteChecksums(const BlteChecksums&) = delete;
  BlteChecksums& operator=(const BlteChecksums&) = delete;
  ~BlteChecksums();

  // Whether chunk `index` matches its checksum; waits for the hashing to get there.
  Outcome<bool> matches(std::size_t index);

 private:
  enum Result : std::uint8_t { match, mismatch, no_md5 };
  Result check(std::size_t index) const;
  void check_ahead();

  std::vector<StoredChunk> chunks_;
  std::vector<Result> results_;
  std::atomic<std::uint32_t> checked_{0};
  std::atomic<bool> stopping_{false};
  std::thread ahead_;
};

}  // namespace quillfern
