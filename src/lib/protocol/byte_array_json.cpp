#include "protocol/byte_array_json.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
char* write_values_one_by_one(std::span<const std::uint8_t> bytes, char* out) {
  for (const std::uint8_t b : bytes) {
    std::memcpy(out, table[b].text.data(), 4);
    out += table[b].length;
  }
  return out;
}

#if defined(__x86_64__)
// For four values laid out four bytes each ("ddd,", hundreds first), the bytes that keep their
// digits and commas, closed up, and how many they are; chosen by the values' digit counts less
// one, as a number in base 3, the first value lowest.
struct CloseUp {
  alignas(16) std::array<std::array<std::uint8_t, 16>, 81> take{};
  std::array<std::uint8_t, 81> length{};
};

constexpr CloseUp make_close_up() {
  CloseUp c;
  for (int key = 0; key < 81; ++key) {
    int n = 0;
    for (int v = 0, rest = key; v < 4; ++v, rest /= 3) {
      for (int b = 2 - rest % 3; b < 4; ++b) c.take[key][n++] = static_cast<std::uint8_t>(4 * v + b);
    }
    c.length[key] = static_cast<std::uint8_t>(n);
    while (n < 16) c.take[key][n++] = 0x80;  // a zero byte, written over by what comes next
  }
  return c;
}

constexpr CloseUp close_up = make_close_up();

// write_values for sixteen values at a time: their digits are worked out side by side, and each
// group of four is closed up by one byte shuffle. The last store of a group may run past its
// text, never past the four bytes a value that `out` has room for.
__attribute__((target("ssse3"))) char* write_values_sixteen_at_once(std::span<const std::uint8_t> bytes, char* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ascii_zero = _mm_set1_epi8('0');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i ten = _mm_set1_epi8(10);
  const __m128i hundred = _mm_set1_epi8(100);
  const __m128i base_3 = _mm_setr_epi8(1, 3, 9, 27, 1, 3, 9, 27, 1, 3, 9, 27, 1, 3, 9, 27);
  // v / 100 is (v * 41) >> 12 for v < 256, and r / 10 is (r * 205) >> 11 for r < 100.
  const auto digits = [](__m128i v, __m128i& hundreds, __m128i& tens, __m128i& ones) {
    hundreds = _mm_srli_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(41)), 12);
    const __m128i rest = _mm_sub_epi16(v, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100)));
    tens = _mm_srli_epi16(_mm_mullo_epi16(rest, _mm_set1_epi16(205)), 11);
    ones = _mm_sub_epi16(rest, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
  };
  alignas(16) std::uint32_t keys[4];
  std::size_t i = 0;
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    __m128i h0, t0, o0, h1, t1, o1;
    digits(_mm_unpacklo_epi8(values, zero), h0, t0, o0);
    digits(_mm_unpackhi_epi8(values, zero), h1, t1, o1);
    const __m128i hundreds = _mm_add_epi8(_mm_packus_epi16(h0, h1), ascii_zero);
    const __m128i tens = _mm_add_epi8(_mm_packus_epi16(t0, t1), ascii_zero);
    const __m128i ones = _mm_add_epi8(_mm_packus_epi16(o0, o1), ascii_zero);
    const __m128i ht_low = _mm_unpacklo_epi8(hundreds, tens);
    const __m128i ht_high = _mm_unpackhi_epi8(hundreds, tens);
    const __m128i oc_low = _mm_unpacklo_epi8(ones, comma);
    const __m128i oc_high = _mm_unpackhi_epi8(ones, comma);
    const __m128i groups[4] = {_mm_unpacklo_epi16(ht_low, oc_low), _mm_unpackhi_epi16(ht_low, oc_low),
                               _mm_unpacklo_epi16(ht_high, oc_high), _mm_unpackhi_epi16(ht_high, oc_high)};
    // Digits less one, 0 to 2 a value, weighed in base 3 and summed by groups of four.
    const __m128i from_10 = _mm_cmpeq_epi8(_mm_max_epu8(values, ten), values);
    const __m128i from_100 = _mm_cmpeq_epi8(_mm_max_epu8(values, hundred), values);
    const __m128i more_digits = _mm_sub_epi8(_mm_sub_epi8(zero, from_10), from_100);
    const __m128i pairs = _mm_maddubs_epi16(more_digits, base_3);
    _mm_store_si128(reinterpret_cast<__m128i*>(keys), _mm_madd_epi16(pairs, _mm_set1_epi16(1)));
    for (int g = 0; g < 4; ++g) {
      const __m128i take = _mm_load_si128(reinterpret_cast<const __m128i*>(close_up.take[keys[g]].data()));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(groups[g], take));
      out += close_up.length[keys[g]];
    }
  }
  return write_values_one_by_one(bytes.subspan(i), out);
}
#endif

char* write_values(std::span<const std::uint8_t> bytes, char* out) {
#if defined(__x86_64__)
  static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
  if (has_ssse3) return write_values_sixteen_at_once(bytes, out);
#endif
  return write_values_one_by_one(bytes, out);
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
