#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/outcome.h"

namespace quillfern {

using Md5Digest = std::array<std::uint8_t, 16>;

inline constexpr std::string_view md5_unavailable = "MD5 is not available";

// Fails, with `md5_unavailable`, only where the system's crypto library offers no MD5.
Outcome<Md5Digest> md5_of(std::span<const std::uint8_t> data);

}  // namespace quillfern
