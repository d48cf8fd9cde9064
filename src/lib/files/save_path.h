#pragma once

#include <optional>
#include <string>

namespace quillfern {

// A save path must be absolute and hold no "." or ".." part, "/" and "\" both separating parts.
// Answers the refusal text for a path that breaks the rule.
std::optional<std::string> refuse_save_path(const std::string& path);

}  // namespace quillfern
