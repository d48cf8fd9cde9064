#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/bytes.h"
#include "base/outcome.h"

namespace quillfern {

// An inclusive byte range, sent as "bytes=first-last".
struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;
};

// The final response had a status outside 200-299; its body was not read.
struct HttpStatusFailure {
  int status;
};

// The client's own failure, with its text as the page sees it.
struct HttpClientFailure {
  std::string text;
};

using HttpResult = std::variant<Bytes, HttpStatusFailure, HttpClientFailure>;

// What every transfer of a client may take. The defaults are the host's; tests shorten them.
struct HttpLimits {
  // Longest wait for a connection, and then for each next byte: a transfer that keeps moving
  // runs as long as it needs.
  std::chrono::milliseconds longest_wait{60'000};
  // Largest body held; a larger one is refused once its length or its running size shows it.
  std::uint64_t largest_body = std::uint64_t{1} << 30;
};

// The one HTTP client of the process. Several threads call get() at once; all transfers run on
// one client thread that owns the connection pool, so connections are reused across callers.
class HttpClient {
 public:
  static Outcome<std::shared_ptr<HttpClient>> build(const HttpLimits& limits = {});

  virtual ~HttpClient() = default;

  // One GET of `url` exactly as given, with a Range header when `range` is set and no other
  // header of the caller's. Blocks the calling thread until the transfer has ended.
  // A ranged request answers the bytes of that range only: cut out of a whole resource that
  // was sent instead, and refused when a partial answer's Content-Range names other bytes.
  virtual HttpResult get(const std::string& url, const std::optional<ByteRange>& range) = 0;
};

}  // namespace quillfern
