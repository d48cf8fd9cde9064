#include "byte_array_json.h"

#include <array>
#include <cstring>

namespace quillfern {
namespace {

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

}  // namespace

std::size_t json_array_size(std::span<const std::uint8_t> bytes) {
  // Two characters per value (a digit and a comma), one more from 10, one more from 100: a
  // shape the compiler vectorises.
  std::size_t extra = 0;
  for (const std::uint8_t b : bytes) extra += (b >= 10) + (b >= 100);
  return bytes.empty() ? 2 : 2 * bytes.size() + extra + 1;
}

char* write_json_array_values(std::span<const std::uint8_t> bytes, char* out) {
  for (const std::uint8_t b : bytes) {
    std::memcpy(out, table[b].text.data(), 4);
    out += table[b].length;
  }
  return out;
}

std::string encode_json_array(std::span<const std::uint8_t> bytes) {
  // Room for four characters per value: the last write may run past the final text.
  std::string text(bytes.size() * 4 + 2, '\0');
  text[0] = '[';
  char* end = write_json_array_values(bytes, text.data() + 1);
  if (!bytes.empty()) --end;  // the last comma
  *end++ = ']';
  text.resize(static_cast<std::size_t>(end - text.data()));
  return text;
}

}  // namespace quillfern
