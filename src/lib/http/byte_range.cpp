#include "http/byte_range.h"

#include <cmath>
#include <limits>

namespace quillfern {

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

}  // namespace quillfern
