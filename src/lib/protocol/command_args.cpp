/*
 * Reads typed arguments out of a command's JSON payload one key at a time and records the first
 * failure as a CommandError that names the key and the command. Each reader goes through lookup.
 * Once an error is stored, lookup returns nullptr, so later reads return an empty or zero value
 * and leave the first error text in place. Type errors are worded by found and invalid_type, which
 * describe the offending JSON value by its kind and content. Callers read every key they need,
 * then check error() once.
 */
#include "protocol/command_args.h"

#include <charconv>
#include <cmath>

namespace quillfern {
namespace {

// Produces the shortest round-trip text through to_chars and appends ".0" when the text has
// neither a point nor an exponent, so 5.0 prints as "5.0" rather than "5". NaN and the infinities
// get fixed words before to_chars runs.
std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  std::string text(buf, end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// How the JSON reader names what it found, e.g. string "abc" or integer `5`.
std::string found(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + float_text(v.get<double>()) + "`";
    case nlohmann::json::value_t::string:
      return "string " +
             nlohmann::json(v.get<std::string>()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    // Every other kind, such as binary or discarded values, is reported as "bytes".
    default:
      return "bytes";
  }
}

std::string invalid_type(const nlohmann::json& v, const char* expected) {
  return "invalid type: " + found(v) + ", expected " + expected;
}

}  // namespace

CommandArgs::CommandArgs(const std::string& command, const CommandPayload& payload)
    : command_(command), payload_(payload) {}

void CommandArgs::invalid(const char* key, const std::string& reason) {
  error_ = CommandError{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason};
}

// Both a bytes payload and a JSON payload that is not an object fail; for a non-object the key is
// reported as missing. The returned pointer points into payload_ and lives as long as the payload
// does.
const nlohmann::json* CommandArgs::lookup(const char* key) {
  // The early return keeps the first error rather than replacing it with a later one.
  if (error_) return nullptr;
  const auto* object = std::get_if<nlohmann::json>(&payload_);
  if (object == nullptr) {
    invalid(key, "command " + command_ + " expected a value for key " + key + " but the IPC call used a bytes payload");
    return nullptr;
  }
  if (object->is_object()) {
    const auto it = object->find(key);
    if (it != object->end()) return &*it;
  }
  invalid(key, "command " + command_ + " missing required key " + key);
  return nullptr;
}

std::string CommandArgs::text(const char* key) {
  const nlohmann::json* v = lookup(key);
  if (v == nullptr) return {};
  if (!v->is_string()) {
    invalid(key, invalid_type(*v, "a string"));
    return {};
  }
  return v->get<std::string>();
}

double CommandArgs::number(const char* key) {
  const nlohmann::json* v = lookup(key);
  if (v == nullptr) return 0;
  // is_number also accepts integers, so an argument of 5 reads as 5.0.
  if (!v->is_number()) {
    invalid(key, invalid_type(*v, "f64"));
    return 0;
  }
  return v->get<double>();
}

std::vector<std::string> CommandArgs::texts(const char* key) {
  const nlohmann::json* v = lookup(key);
  if (v == nullptr) return {};
  if (!v->is_array()) {
    invalid(key, invalid_type(*v, "a sequence"));
    return {};
  }
  std::vector<std::string> out;
  out.reserve(v->size());
  // One non-string element fails the whole key and throws away the elements already collected.
  for (const auto& element : *v) {
    if (!element.is_string()) {
      invalid(key, invalid_type(element, "a string"));
      return {};
    }
    out.push_back(element.get<std::string>());
  }
  return out;
}

Bytes CommandArgs::byte_values(const char* key) {
  const nlohmann::json* v = lookup(key);
  if (v == nullptr) return {};
  if (!v->is_array()) {
    invalid(key, invalid_type(*v, "a sequence"));
    return {};
  }
  Bytes out;
  out.reserve(v->size());
  for (const auto& element : *v) {
    if (!element.is_number_unsigned() && !element.is_number_integer()) {
      invalid(key, invalid_type(element, "u8"));
      return {};
    }
    // Checks the range on whichever integer kind the value holds. For example, -1 or 256 fails
    // here with "invalid value", while 3.0 is a float and has already failed above with "invalid
    // type".
    const bool fits = element.is_number_unsigned()
                          ? element.get<std::uint64_t>() <= 255
                          : element.get<std::int64_t>() >= 0 && element.get<std::int64_t>() <= 255;
    if (!fits) {
      invalid(key, "invalid value: " + found(element) + ", expected u8");
      return {};
    }
    // After the range check the value lies in 0..255, so reading it as uint64 and narrowing it to
    // a byte loses nothing.
    out.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
  }
  return out;
}

}  // namespace quillfern
