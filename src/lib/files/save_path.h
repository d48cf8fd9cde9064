#pragma once

#include <optional>
#include <string>

namespace quillfern {

// A save path must be absolute, hold no "." or ".." part, "/" and "\" both separating parts,
// and hold no control character. Answers the refusal text for a path that breaks the rule.
std::optional<std::string> refuse_save_path(const std::string& path);

}  // namespace quillfern
