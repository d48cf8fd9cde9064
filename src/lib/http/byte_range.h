#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/http_client.h"

namespace quillfern {

// A page number as a byte position: fraction cut off, NaN and negatives 0, 2^64 and above
// 2^64 - 1.
std::uint64_t saturate_to_u64(double value);

// The range that `offset` and `size` name, or nullopt when the size converts to 0 (the whole
// resource). The last byte stops at 2^64 - 1.
std::optional<ByteRange> byte_range(double offset, double size);

// "bytes=first-last", as the Range header carries it.
std::string range_header_value(const ByteRange& range);

// The range of a Content-Range value "bytes first-last/length" (length may be "*"), or nullopt
// when it names none.
std::optional<ByteRange> parse_content_range(std::string_view value);

// Whether a partial answer holding `answered` serves a request for `asked`: it starts at the
// first byte asked for and ends no later than the last (earlier where the resource ends).
bool serves(const ByteRange& answered, const ByteRange& asked);

}  // namespace quillfern
