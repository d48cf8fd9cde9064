#pragma once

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

// The one HTTP client of the process. Several threads call get() at once; all transfers run on
// one client thread that owns the connection pool, so connections are reused across callers.
class HttpClient {
 public:
  static Outcome<std::shared_ptr<HttpClient>> build();

  virtual ~HttpClient() = default;

  // One GET of `url` exactly as given, with a Range header when `range` is set and no other
  // header of the caller's. Blocks the calling thread until the transfer has ended.
  virtual HttpResult get(const std::string& url, const std::optional<ByteRange>& range) = 0;
};

}  // namespace quillfern
