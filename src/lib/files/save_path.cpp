#include "files/save_path.h"

#include <cstdio>
#include <string_view>

namespace quillfern {
namespace {

// The bytes of the control character at `at`, if one starts there: C0 controls and DEL as
// single bytes, C1 controls in their UTF-8 form (0xC2 then 0x80 to 0x9F). The system would cut a
// path at a NUL and write somewhere other than asked.
std::size_t control_character_at(std::string_view path, std::size_t at) {
  const auto byte = static_cast<unsigned char>(path[at]);
  if (byte < 0x20 || byte == 0x7F) return 1;
  if (byte != 0xC2 || at + 1 == path.size()) return 0;
  const auto next = static_cast<unsigned char>(path[at + 1]);
  return next >= 0x80 && next <= 0x9F ? 2 : 0;
}

bool holds_control_character(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (control_character_at(path, i) != 0) return true;
  }
  return false;
}

// The path as a message box can show it: the bytes of control characters written as "\xNN".
std::string shown(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size();) {
    const std::size_t control = control_character_at(path, i);
    if (control == 0) {
      out.push_back(path[i++]);
      continue;
    }
    for (const std::size_t end = i + control; i < end; ++i) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned{static_cast<unsigned char>(path[i])});
      out += escaped;
    }
  }
  return out;
}

bool breaks_folder_rule(std::string_view path) {
  if (path.empty() || path.front() != '/') return true;
  for (;;) {
    const std::size_t cut = path.find_first_of("/\\");
    const std::string_view part = path.substr(0, cut);
    if (part == "." || part == "..") return true;
    if (cut == std::string_view::npos) return false;
    path.remove_prefix(cut + 1);
  }
}

}  // namespace

std::optional<std::string> refuse_save_path(const std::string& path) {
  if (holds_control_character(path)) {
    return "Refusing to save to \"" + shown(path) + "\": the path must hold no control character";
  }
  if (breaks_folder_rule(path)) {
    return "Refusing to save to \"" + path + "\": the path must be absolute and hold no \".\" or \"..\" part";
  }
  return std::nullopt;
}

}  // namespace quillfern
