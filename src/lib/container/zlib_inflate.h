#pragma once

#include <zlib.h>

#include <cstdint>
#include <span>

#include "base/outcome.h"
#include "container/byte_sink.h"

namespace quillfern {

// Inflates zlib streams one after another, reusing one inflater's state for all of them.
class ZlibInflater {
 public:
  ZlibInflater() = default;
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;
  ~ZlibInflater();

  // Inflates one whole zlib stream into `out`; bytes after the stream's end are ignored. A
  // stream that the inflater rejects, or that is cut short, fails.
  Outcome<std::monostate> inflate(std::span<const std::uint8_t> stream, ByteSink& out);

 private:
  z_stream z_{};
  bool started_ = false;
};

}  // namespace quillfern
