#pragma once

#include <cstdint>
#include <span>

#include "base/outcome.h"
#include "container/output_buffer.h"

namespace quillfern {

// Inflates one zlib stream onto the end of `out`. A stream cut short keeps what was inflated so
// far; bytes after the stream's end are ignored; a rejected stream adds nothing.
Outcome<std::monostate> inflate_zlib_append(std::span<const std::uint8_t> stream, OutputBuffer& out);

}  // namespace quillfern
