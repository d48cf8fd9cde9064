#pragma once

#include <cstdint>
#include <optional>

#include "http/http_client.h"

namespace quillfern {

// A page number as a byte position: fraction cut off, NaN and negatives 0, 2^64 and above
// 2^64 - 1.
std::uint64_t saturate_to_u64(double value);

// The range that `offset` and `size` name, or nullopt when the size converts to 0 (the whole
// resource). The last byte stops at 2^64 - 1.
std::optional<ByteRange> byte_range(double offset, double size);

}  // namespace quillfern
