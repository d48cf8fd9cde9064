#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "base/bytes.h"

namespace quillfern {

// Output that grows at its end without filling the same room twice: the first `used` bytes are
// the output, the rest of the vector is room already made (and zero-filled once).
class OutputBuffer {
 public:
  explicit OutputBuffer(Bytes bytes = {}) : bytes_(std::move(bytes)) {}

  std::size_t used() const { return used_; }

  // Room after the output, never empty. Room already made comes first, then spare capacity
  // taken whole (so a reserved output is never reallocated), and only then `wanted` bytes more,
  // the vector growing geometrically.
  std::span<std::uint8_t> room(std::size_t wanted) {
    if (bytes_.size() == used_) {
      bytes_.resize(bytes_.capacity() > used_ ? bytes_.capacity() : used_ + std::max<std::size_t>(wanted, 1));
    }
    return std::span(bytes_).subspan(used_);
  }

  void append(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
      const std::span<std::uint8_t> space = room(data.size());
      const std::size_t n = std::min(space.size(), data.size());
      std::memcpy(space.data(), data.data(), n);
      commit(n);
      data = data.subspan(n);
    }
  }
  void commit(std::size_t count) { used_ += count; }
  // On failure: what this step added is dropped.
  void roll_back(std::size_t to) { used_ = to; }

  Bytes finish() && {
    bytes_.resize(used_);
    return std::move(bytes_);
  }

 private:
  Bytes bytes_;
  std::size_t used_ = 0;
};

}  // namespace quillfern
