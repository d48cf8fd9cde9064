#include "container/blte.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "container/blte_checksums.h"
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

bool has_magic(std::span<const std::uint8_t> b) { return b[0] == 'B' && b[1] == 'L' && b[2] == 'T' && b[3] == 'E'; }

struct TableEntry {
  std::uint32_t stored_size;
  std::uint32_t decoded_size;
  std::span<const std::uint8_t> checksum;
};

// Passes output on, counting it, and stops as soon as a chunk makes more than its table entry
// allows, so that a chunk that inflates far past its claim is not written out whole first.
class CountingSink final : public ByteSink {
 public:
  explicit CountingSink(ByteSink& out) : out_(out) {}

  void start_chunk(std::uint64_t most) {
    chunk_ = 0;
    most_ = most;
  }
  std::uint64_t chunk_size() const { return chunk_; }
  std::uint64_t total() const { return total_; }
  bool over_limit() const { return chunk_ > most_; }

  // A chunk over its limit fails without a text: the decoder words it, naming the chunk.
  std::span<std::uint8_t> room(std::size_t wanted) override { return out_.room(wanted); }
  Outcome<std::monostate> commit(std::size_t count) override {
    if (!count_in(count)) return Failure{};
    return out_.commit(count);
  }
  Outcome<std::monostate> append(std::span<const std::uint8_t> data) override {
    if (!count_in(data.size())) return Failure{};
    return out_.append(data);
  }

 private:
  bool count_in(std::size_t count) {
    chunk_ += count;
    total_ += count;
    return !over_limit();
  }

  ByteSink& out_;
  std::uint64_t chunk_ = 0;
  std::uint64_t most_ = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total_ = 0;
};

Outcome<std::monostate> decode_block(std::uint8_t mode, std::span<const std::uint8_t> payload, ZlibInflater& inflater,
                                     ByteSink& out) {
  switch (mode) {
    case mode_encrypted:
      return std::monostate{};
    case mode_plain:
      return out.append(payload);
    case mode_zlib:
      return inflater.inflate(payload, out);
    default: {
      char text[40];
      std::snprintf(text, sizeof text, "Unsupported BLTE mode: 0x%02x", unsigned{mode});
      return Failure{text};
    }
  }
}

std::string chunk_name(std::size_t index, std::size_t count) {
  return "BLTE chunk " + std::to_string(index + 1) + " of " + std::to_string(count);
}

}  // namespace

Outcome<std::monostate> decode_blte_block(std::uint8_t mode, std::span<const std::uint8_t> payload, ByteSink& out) {
  ZlibInflater inflater;
  return decode_block(mode, payload, inflater, out);
}

Outcome<BlteDecoded> decode_blte(std::span<const std::uint8_t> input, ByteSink& out) {
  const std::size_t n = input.size();
  if (n <= 7 || !has_magic(input)) return Failure{"Not a BLTE file"};
  const std::uint32_t header_size = read_u32be(input, 4);
  ZlibInflater inflater;
  CountingSink counted(out);

  BlteDecoded result;
  if (header_size == 0) {
    if (n == 8) return Failure{"BLTE too short"};
    result.chunks = 1;
    result.encrypted_chunks = input[8] == mode_encrypted ? 1 : 0;
    auto block = decode_block(input[8], input.subspan(9), inflater, counted);
    if (!block) return std::move(block).failure();
    result.size = counted.total();
    return result;
  }

  if (n < 12) return Failure{"BLTE header too short"};
  const std::size_t count = std::size_t{input[9]} << 16 | std::size_t{input[10]} << 8 | input[11];

  // The whole table is read first, so a truncated table wins over a bad early chunk.
  std::vector<TableEntry> table;
  table.reserve(std::min(count, (n - 12) / 24));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 12 + 24 * i;
    if (entry + 24 > n) return Failure{"BLTE block table truncated"};
    table.push_back({read_u32be(input, entry), read_u32be(input, entry + 4), input.subspan(entry + 8, 16)});
  }

  // The chunks that lie whole inside the input, for their checksums to be checked ahead.
  std::vector<StoredChunk> stored;
  stored.reserve(table.size());
  for (std::uint64_t off = header_size; const TableEntry& entry : table) {
    const std::uint64_t end = off + entry.stored_size;
    if (end > n || entry.stored_size == 0) break;
    stored.push_back({input.subspan(off, entry.stored_size), entry.checksum});
    off = end;
  }
  BlteChecksums checksums(std::move(stored));

  result.chunks = count;
  std::uint64_t off = header_size;
  for (std::size_t i = 0; i < count; ++i) {
    const TableEntry& entry = table[i];
    const std::uint64_t end = off + entry.stored_size;
    if (end > n) return Failure{"BLTE data truncated"};
    if (entry.stored_size == 0) return Failure{"BLTE chunk has no mode byte"};
    auto matches = checksums.matches(i);
    if (!matches) return std::move(matches).failure();
    if (!matches.value()) return Failure{chunk_name(i, count) + " does not match its checksum"};
    const std::span<const std::uint8_t> chunk = input.subspan(off, entry.stored_size);
    const std::uint8_t mode = chunk[0];
    // An encrypted chunk decodes to nothing here, whatever size the table gives it.
    const bool encrypted = mode == mode_encrypted;
    if (encrypted) ++result.encrypted_chunks;
    counted.start_chunk(encrypted ? std::numeric_limits<std::uint64_t>::max() : entry.decoded_size);
    auto done = decode_block(mode, chunk.subspan(1), inflater, counted);
    if (counted.over_limit() || (done && !encrypted && counted.chunk_size() != entry.decoded_size)) {
      return Failure{chunk_name(i, count) + " does not decode to the " + std::to_string(entry.decoded_size) +
                     " bytes of its table entry"};
    }
    if (!done) return std::move(done).failure();
    off = end;
  }
  result.size = counted.total();
  return result;
}

}  // namespace quillfern
