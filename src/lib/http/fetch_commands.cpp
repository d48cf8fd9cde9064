#include "http/fetch_commands.h"

#include "http/byte_range.h"
#include "http/http_status.h"

namespace quillfern {
namespace {

// The body, or the failure text with `status_suffix` after a failing status.
CommandReply fetch(const AppState& state, const std::string& url, const std::optional<ByteRange>& range,
                   const char* status_suffix) {
  HttpResult result = state.client->get(url, range);
  if (auto* body = std::get_if<Bytes>(&result)) return std::move(*body);
  return CommandError{failure_text(std::move(result), status_suffix)};
}

}  // namespace

CommandReply fetch_url(const AppState& state, const std::string& url) { return fetch(state, url, std::nullopt, ""); }

CommandReply fetch_range(const AppState& state, const std::string& url, double offset, double size) {
  return fetch(state, url, byte_range(offset, size), " for range request");
}

}  // namespace quillfern
