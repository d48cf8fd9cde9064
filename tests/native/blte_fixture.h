#pragma once

// Builds BLTE containers for tests and benchmarks.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "container/byte_sink.h"
#include "container/md5.h"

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
  std::optional<std::uint32_t> decoded_size = std::nullopt;  // else the payload's size for 'N', 0 otherwise
  bool true_checksum = true;                                 // false: the table's checksum is off by one bit
};

// A 'Z' chunk of `plain`, with its true decoded size.
inline Chunk zlib_chunk(const Bytes& plain) {
  return {'Z', zlib_compress(plain), static_cast<std::uint32_t>(plain.size())};
}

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
    put_u32be(out, c.decoded_size.value_or(c.mode == 'N' ? static_cast<std::uint32_t>(c.payload.size()) : 0));
    Bytes stored{c.mode};
    stored.insert(stored.end(), c.payload.begin(), c.payload.end());
    Md5Digest checksum = md5_of(stored).value();
    if (!c.true_checksum) checksum[15] ^= 1;
    out.insert(out.end(), checksum.begin(), checksum.end());
  }
  for (const Chunk& c : chunks) {
    out.push_back(c.mode);
    out.insert(out.end(), c.payload.begin(), c.payload.end());
  }
  return out;
}

// Output gathered in memory, in room made ahead of it, as a decoder's caller may hold it.
class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(std::size_t expected = 0) { bytes_.reserve(expected); }

  std::span<std::uint8_t> room(std::size_t wanted) override {
    if (bytes_.size() == used_) {
      bytes_.resize(bytes_.capacity() > used_ ? bytes_.capacity() : used_ + std::max<std::size_t>(wanted, used_));
    }
    return std::span(bytes_).subspan(used_);
  }
  Outcome<std::monostate> commit(std::size_t count) override {
    used_ += count;
    return std::monostate{};
  }

  std::span<const std::uint8_t> bytes() const { return std::span(bytes_).first(used_); }
  std::string text() const { return std::string(bytes().begin(), bytes().end()); }

 private:
  Bytes bytes_;
  std::size_t used_ = 0;
};

}  // namespace quillfern::fixture
