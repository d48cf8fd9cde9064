#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/bytes.h"
#include "base/outcome.h"
#include "container/byte_sink.h"

namespace quillfern {

struct BlteDecoded {
  std::uint64_t size = 0;            // bytes given to the output
  std::size_t chunks = 0;            // chunks in the container
  std::size_t encrypted_chunks = 0;  // mode 'E' chunks, left out of the output
};

// Decodes a whole BLTE container into `out`, chunk by chunk. Where the container has a chunk
// table, each chunk must match the table's checksum and decoded size. Encrypted chunks add
// nothing to the output; the caller learns how many there were. On failure `out` holds part of
// the output, which the caller drops.
Outcome<BlteDecoded> decode_blte(std::span<const std::uint8_t> input, ByteSink& out);

// Decodes one chunk, given its mode byte and the bytes after it.
Outcome<std::monostate> decode_blte_block(std::uint8_t mode, std::span<const std::uint8_t> payload, ByteSink& out);

}  // namespace quillfern
