#pragma once

#include <cstdint>
#include <span>

#include "bytes.h"
#include "outcome.h"

namespace quillfern {

// Inflates one zlib stream and appends its bytes to `out`. A stream cut short keeps what was
// inflated so far; bytes after the stream's end are ignored.
Outcome<std::monostate> inflate_zlib_append(std::span<const std::uint8_t> stream, Bytes& out);

}  // namespace quillfern
