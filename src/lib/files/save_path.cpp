#include "files/save_path.h"

#include <string_view>

namespace quillfern {

std::optional<std::string> refuse_save_path(const std::string& path) {
  bool bad = path.empty() || path.front() != '/';
  std::string_view rest(path);
  while (!bad) {
    const std::size_t cut = rest.find_first_of("/\\");
    const std::string_view part = rest.substr(0, cut);
    bad = part == "." || part == "..";
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  if (!bad) return std::nullopt;
  return "Refusing to save to \"" + path + "\": the path must be absolute and hold no \".\" or \"..\" part";
}

}  // namespace quillfern
