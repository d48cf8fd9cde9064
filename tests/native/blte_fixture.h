#pragma once

// Builds BLTE containers for tests and benchmarks.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace quillfern::fixture {

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes zlib_compress(const Bytes& data, int level = Z_DEFAULT_COMPRESSION) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
  out.resize(size);
  return out;
}

inline void put_u32be(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

struct Chunk {
  std::uint8_t mode;
  Bytes payload;
  std::uint32_t decoded_size = 0xDEADBEEF;  // the decoder never trusts it
};

// One chunk and no table (header size 0).
inline Bytes blte_single(std::uint8_t mode, const Bytes& payload) {
  Bytes out = bytes_of("BLTE");
  put_u32be(out, 0);
  out.push_back(mode);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A table of chunks, each stored as mode byte and payload.
inline Bytes blte_chunks(const std::vector<Chunk>& chunks) {
  Bytes out = bytes_of("BLTE");
  put_u32be(out, static_cast<std::uint32_t>(12 + 24 * chunks.size()));
  out.push_back(0x0F);
  const auto count = static_cast<std::uint32_t>(chunks.size());
  out.push_back(static_cast<std::uint8_t>(count >> 16));
  out.push_back(static_cast<std::uint8_t>(count >> 8));
  out.push_back(static_cast<std::uint8_t>(count));
  for (const Chunk& c : chunks) {
    put_u32be(out, static_cast<std::uint32_t>(c.payload.size() + 1));
    put_u32be(out, c.decoded_size);
    out.insert(out.end(), 16, 0xAA);  // checksum: never read
  }
  for (const Chunk& c : chunks) {
    out.push_back(c.mode);
    out.insert(out.end(), c.payload.begin(), c.payload.end());
  }
  return out;
}

}  // namespace quillfern::fixture
