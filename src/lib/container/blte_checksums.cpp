#include "container/blte_checksums.h"

#include <algorithm>
#include <system_error>

#include "container/md5.h"

namespace quillfern {
namespace {

// Below this much stored data a thread costs more than it saves.
constexpr std::size_t least_bytes_ahead = 4 << 20;

}  // namespace

BlteChecksums::BlteChecksums(std::vector<StoredChunk> chunks)
    : chunks_(std::move(chunks)), results_(chunks_.size(), match) {
  std::size_t stored = 0;
  for (const StoredChunk& chunk : chunks_) stored += chunk.bytes.size();
  if (chunks_.size() < 2 || stored < least_bytes_ahead) return;
  try {
    ahead_ = std::thread([this] { check_ahead(); });
  } catch (const std::system_error&) {
    // No thread to spare: the chunks are hashed as the decoder reaches them.
  }
}

BlteChecksums::~BlteChecksums() {
  if (!ahead_.joinable()) return;
  stopping_.store(true);
  ahead_.join();
}

BlteChecksums::Result BlteChecksums::check(std::size_t index) const {
  const auto digest = md5_of(chunks_[index].bytes);
  if (!digest) return no_md5;
  const StoredChunk& chunk = chunks_[index];
  return std::equal(chunk.checksum.begin(), chunk.checksum.end(), digest.value().begin()) ? match : mismatch;
}

void BlteChecksums::check_ahead() {
  for (std::size_t i = 0; i < chunks_.size() && !stopping_.load(std::memory_order_relaxed); ++i) {
    results_[i] = check(i);
    checked_.store(static_cast<std::uint32_t>(i + 1), std::memory_order_release);
    checked_.notify_one();
  }
}

Outcome<bool> BlteChecksums::matches(std::size_t index) {
  Result result;
  if (ahead_.joinable()) {
    for (std::uint32_t seen = checked_.load(std::memory_order_acquire); seen <= index;
         seen = checked_.load(std::memory_order_acquire)) {
      checked_.wait(seen, std::memory_order_acquire);
    }
    result = results_[index];
  } else {
    result = check(index);
  }
  if (result == no_md5) return Failure{std::string(md5_unavailable)};
  return result == match;
}

}  // namespace quillfern
