#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillfern {

// Bytes as JSON array text, "[0,10,255]": decimal values, commas, no blanks. Table-driven, and
// sixteen values at a time where the processor has byte shuffles, because bodies reach tens of
// megabytes.

// Exact length of the text for `bytes`.
std::size_t json_array_size(std::span<const std::uint8_t> bytes);

// Produces the text piece by piece in one small buffer, so that a large body can be sent
// without its whole text in memory.
class JsonArrayWriter {
 public:
  explicit JsonArrayWriter(std::span<const std::uint8_t> bytes);

  bool done() const { return done_; }
  // The next piece of the text; valid until the next call.
  std::string_view next();

 private:
  std::span<const std::uint8_t> rest_;
  std::vector<char> buffer_;
  bool started_ = false;
  bool done_ = false;
};

// The whole text in one string.
std::string encode_json_array(std::span<const std::uint8_t> bytes);

}  // namespace quillfern
