#include "http/byte_range.h"

#include <strings.h>
#include <charconv>
#include <cmath>
#include <limits>

namespace quillfern {
namespace {

std::string_view trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// A plain decimal number at the start of `text`, which is advanced past it.
std::optional<std::uint64_t> take_number(std::string_view& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

}  // namespace

std::uint64_t saturate_to_u64(double value) {
  constexpr double two_to_64 = 18446744073709551616.0;
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= two_to_64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::optional<ByteRange> byte_range(double offset, double size) {
  const std::uint64_t first = saturate_to_u64(offset);
  const std::uint64_t length = saturate_to_u64(size);
  if (length == 0) return std::nullopt;
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - first;
  const std::uint64_t last = length - 1 > room ? std::numeric_limits<std::uint64_t>::max() : first + (length - 1);
  return ByteRange{first, last};
}

std::string range_header_value(const ByteRange& range) {
  return "bytes=" + std::to_string(range.first) + "-" + std::to_string(range.last);
}

std::optional<ByteRange> parse_content_range(std::string_view value) {
  std::string_view rest = trimmed(value);
  constexpr std::string_view unit = "bytes ";
  if (rest.size() < unit.size() || strncasecmp(rest.data(), unit.data(), unit.size()) != 0) return std::nullopt;
  rest = trimmed(rest.substr(unit.size()));
  const auto first = take_number(rest);
  if (!first || !rest.starts_with('-')) return std::nullopt;
  rest.remove_prefix(1);
  const auto last = take_number(rest);
  if (!last || *last < *first || !rest.starts_with('/')) return std::nullopt;
  rest.remove_prefix(1);
  if (rest != "*") {
    const auto length = take_number(rest);
    if (!length || !rest.empty() || *last >= *length) return std::nullopt;
  }
  return ByteRange{*first, *last};
}

bool serves(const ByteRange& answered, const ByteRange& asked) {
  return answered.first == asked.first && answered.last <= asked.last;
}

}  // namespace quillfern
