#pragma once

#include <cstdint>
#include <vector>

namespace quillfern {

// Byte strings as they travel between the network, the decoders and the page.
using Bytes = std::vector<std::uint8_t>;

}  // namespace quillfern
