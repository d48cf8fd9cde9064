#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <variant>

#include "base/outcome.h"

namespace quillfern {

// Where decoded bytes go, piece by piece and in order. The producer asks for room, fills some
// of it and commits what it filled, so that output is made in place rather than copied.
class ByteSink {
 public:
  virtual ~ByteSink() = default;

  // Room for the next output, never empty; `wanted` is how much the producer expects to make.
  virtual std::span<std::uint8_t> room(std::size_t wanted) = 0;
  // The first `count` bytes of the last room are output. A failure ends the production.
  virtual Outcome<std::monostate> commit(std::size_t count) = 0;

  // Bytes that exist already.
  virtual Outcome<std::monostate> append(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
      const std::span<std::uint8_t> space = room(data.size());
      const std::size_t n = std::min(space.size(), data.size());
      std::memcpy(space.data(), data.data(), n);
      auto done = commit(n);
      if (!done) return done;
      data = data.subspan(n);
    }
    return std::monostate{};
  }
};

}  // namespace quillfern
