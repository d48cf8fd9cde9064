#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/outcome.h"

namespace quillfern {

// Creates the missing folders above `path`, then replaces the file whole: the bytes go to a
// temporary file in the same folder, which is renamed over `path` only once it is complete, so a
// failed write never leaves a truncated file behind. Failures carry the system's text.
Outcome<std::monostate> write_whole_file(const std::string& path, std::span<const std::uint8_t> data);

}  // namespace quillfern
