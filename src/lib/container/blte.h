#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/outcome.h"

namespace quillfern {

struct BlteDecoded {
  Bytes data;
  std::size_t chunks = 0;            // chunks in the container
  std::size_t encrypted_chunks = 0;  // mode 'E' chunks, left out of `data`
};

// Decodes a whole BLTE container. Encrypted chunks add nothing to the output; the caller learns
// how many there were.
Outcome<BlteDecoded> decode_blte(std::span<const std::uint8_t> input);

// Decodes one chunk, given its mode byte and the bytes after it.
Outcome<Bytes> decode_blte_block(std::uint8_t mode, std::span<const std::uint8_t> payload);

}  // namespace quillfern
