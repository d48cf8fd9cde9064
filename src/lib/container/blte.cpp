#include "container/blte.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "container/zlib_inflate.h"

namespace quillfern {
namespace {

constexpr std::uint8_t mode_plain = 'N';
constexpr std::uint8_t mode_zlib = 'Z';
constexpr std::uint8_t mode_encrypted = 'E';

std::uint32_t read_u32be(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         std::uint32_t{b[at + 3]};
}

// The decoded sizes of the table only reserve room up front; the output still grows as it is
// produced, so a wrong size changes nothing but the time taken. The room is bounded by a ratio
// that real chunks stay below (of each chunk and of the whole input) and by a gigabyte, since
// reserved room is memory taken at once.
constexpr std::uint32_t largest_ratio_up_front = 64;
constexpr std::uint64_t most_room_up_front = 1ULL << 30;

Bytes reserved(std::uint64_t room) {
  Bytes out;
  try {
    out.reserve(static_cast<std::size_t>(std::min(room, most_room_up_front)));
  } catch (const std::exception&) {
    // No room up front: the output grows as it goes.
  }
  return out;
}

bool has_magic(std::span<const std::uint8_t> b) {
  return b[0] == 'B' && b[1] == 'L' && b[2] == 'T' && b[3] == 'E';
}

// Appends the chunk's output to `out`, so that large containers inflate in place.
Outcome<std::monostate> decode_block_append(std::uint8_t mode, std::span<const std::uint8_t> payload,
                                            OutputBuffer& out) {
  switch (mode) {
    case mode_encrypted:
      return std::monostate{};
    case mode_plain:
      out.append(payload);
      return std::monostate{};
    case mode_zlib:
      return inflate_zlib_append(payload, out);
    default: {
      char text[40];
      std::snprintf(text, sizeof text, "Unsupported BLTE mode: 0x%02x", unsigned{mode});
      return Failure{text};
    }
  }
}

}  // namespace

Outcome<Bytes> decode_blte_block(std::uint8_t mode, std::span<const std::uint8_t> payload) {
  OutputBuffer out;
  auto done = decode_block_append(mode, payload, out);
  if (!done) return std::move(done).failure();
  return std::move(out).finish();
}

Outcome<BlteDecoded> decode_blte(std::span<const std::uint8_t> input) {
  const std::size_t n = input.size();
  if (n <= 7 || !has_magic(input)) return Failure{"Not a BLTE file"};
  const std::uint32_t header_size = read_u32be(input, 4);

  BlteDecoded result;
  if (header_size == 0) {
    if (n == 8) return Failure{"BLTE too short"};
    result.chunks = 1;
    result.encrypted_chunks = input[8] == mode_encrypted ? 1 : 0;
    auto block = decode_blte_block(input[8], input.subspan(9));
    if (!block) return std::move(block).failure();
    result.data = std::move(block.value());
    return result;
  }

  if (n < 12) return Failure{"BLTE header too short"};
  const std::size_t count = std::size_t{input[9]} << 16 | std::size_t{input[10]} << 8 | input[11];

  // The whole table is read first, so a truncated table wins over a bad early chunk.
  std::vector<std::uint32_t> sizes;
  sizes.reserve(std::min(count, (n - 12) / 24));
  std::uint64_t room = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 12 + 24 * i;
    if (entry + 24 > n) return Failure{"BLTE block table truncated"};
    sizes.push_back(read_u32be(input, entry));
    room += std::min<std::uint64_t>(read_u32be(input, entry + 4), std::uint64_t{largest_ratio_up_front} * sizes.back());
  }
  OutputBuffer out(reserved(std::min<std::uint64_t>(room, std::uint64_t{largest_ratio_up_front} * n)));

  result.chunks = count;
  std::uint64_t off = header_size;
  for (const std::uint32_t size : sizes) {
    const std::uint64_t end = off + size;
    if (end > n) return Failure{"BLTE data truncated"};
    if (size == 0) return Failure{"BLTE chunk has no mode byte"};
    const std::uint8_t mode = input[off];
    if (mode == mode_encrypted) ++result.encrypted_chunks;
    auto done = decode_block_append(mode, input.subspan(off + 1, size - 1), out);
    if (!done) return std::move(done).failure();
    off = end;
  }
  result.data = std::move(out).finish();
  return result;
}

}  // namespace quillfern
