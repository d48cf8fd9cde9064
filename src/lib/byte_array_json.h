#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quillfern {

// Bytes as JSON array text, "[0,10,255]": decimal values, commas, no blanks. Table-driven,
// because bodies reach tens of megabytes.

// Exact length of the text for `bytes`.
std::size_t json_array_size(std::span<const std::uint8_t> bytes);

// Writes the values of `bytes`, each followed by a comma, to `out` and returns the end. The
// caller adds the brackets and drops the last comma; `out` needs 4 bytes of room per value.
char* write_json_array_values(std::span<const std::uint8_t> bytes, char* out);

// The whole text in one string.
std::string encode_json_array(std::span<const std::uint8_t> bytes);

}  // namespace quillfern
