#include "protocol/byte_array_json.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace quillfern {
namespace {

// Input bytes per piece.
constexpr std::size_t piece = 1 << 16;

// Each value's digits followed by a comma, padded to four bytes, and the used length.
struct Entry {
  std::array<char, 4> text;
  std::uint8_t length;
};

constexpr std::array<Entry, 256> make_table() {
  std::array<Entry, 256> table{};
  for (int v = 0; v < 256; ++v) {
    Entry e{};
    int n = 0;
    if (v >= 100) e.text[n++] = static_cast<char>('0' + v / 100);
    if (v >= 10) e.text[n++] = static_cast<char>('0' + v / 10 % 10);
    e.text[n++] = static_cast<char>('0' + v % 10);
    e.text[n++] = ',';
    e.length = static_cast<std::uint8_t>(n);
    table[v] = e;
  }
  return table;
}

constexpr std::array<Entry, 256> table = make_table();

// Writes each value and a comma; `out` needs four bytes of room per value, as every entry is
// copied whole.
char* write_values(std::span<const std::uint8_t> bytes, char* out) {
  for (const std::uint8_t b : bytes) {
    std::memcpy(out, table[b].text.data(), 4);
    out += table[b].length;
  }
  return out;
}

}  // namespace

std::size_t json_array_size(std::span<const std::uint8_t> bytes) {
  // Two characters per value (a digit and a comma), one more from 10, one more from 100. Counted
  // in blocks whose sum fits 16 bits, a shape the compiler vectorises with narrow lanes.
  constexpr std::size_t block = 32767;
  std::size_t extra = 0;
  for (std::size_t at = 0; at < bytes.size(); at += block) {
    std::uint16_t sum = 0;
    for (const std::uint8_t b : bytes.subspan(at, std::min(block, bytes.size() - at))) {
      sum = static_cast<std::uint16_t>(sum + (b >= 10) + (b >= 100));
    }
    extra += sum;
  }
  return bytes.empty() ? 2 : 2 * bytes.size() + extra + 1;
}

JsonArrayWriter::JsonArrayWriter(std::span<const std::uint8_t> bytes)
    : rest_(bytes), buffer_(std::min(bytes.size(), piece) * 4 + 2) {}

std::string_view JsonArrayWriter::next() {
  char* out = buffer_.data();
  if (!started_) {
    *out++ = '[';
    started_ = true;
  }
  const std::size_t count = std::min(rest_.size(), piece);
  out = write_values(rest_.first(count), out);
  rest_ = rest_.subspan(count);
  if (rest_.empty()) {
    if (out[-1] == ',') --out;
    *out++ = ']';
    done_ = true;
  }
  return std::string_view(buffer_.data(), static_cast<std::size_t>(out - buffer_.data()));
}

std::string encode_json_array(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(json_array_size(bytes));
  JsonArrayWriter writer(bytes);
  while (!writer.done()) text.append(writer.next());
  return text;
}

}  // namespace quillfern
