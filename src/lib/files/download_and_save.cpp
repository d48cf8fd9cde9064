#include <algorithm>
#include <string_view>

#include "container/blte.h"
#include "files/file_commands.h"
#include "files/file_writer.h"
#include "files/save_path.h"
#include "http/byte_range.h"
#include "http/http_status.h"

namespace quillfern {
namespace {

// The first "BLTE" that starts below byte 64 (and below L - 4), else the start of the body.
std::size_t container_start(std::span<const std::uint8_t> body) {
  if (body.size() < 5) return 0;
  constexpr std::string_view magic = "BLTE";
  const std::size_t last_start = std::min<std::size_t>(63, body.size() - 5);
  for (std::size_t p = 0; p <= last_start; ++p) {
    if (std::equal(magic.begin(), magic.end(), body.begin() + static_cast<std::ptrdiff_t>(p))) return p;
  }
  return 0;
}

// The first body that one of the URLs answers with, else the last URL's failure text.
Outcome<Bytes> fetch_first(const AppState& state, const std::vector<std::string>& urls,
                           const std::optional<ByteRange>& range) {
  std::string last_failure;
  for (const std::string& url : urls) {
    HttpResult result = state.client->get(url, range);
    if (auto* body = std::get_if<Bytes>(&result)) return std::move(*body);
    last_failure = failure_text(std::move(result), " for " + url);
  }
  return Failure{last_failure};
}

}  // namespace

CommandReply download_and_save(const AppState& state, const std::vector<std::string>& urls, double offset,
                               double size, const std::string& save_path) {
  if (urls.empty()) return CommandError{"No URLs provided"};
  if (auto refusal = refuse_save_path(save_path)) return CommandError{std::move(*refusal)};

  auto body = fetch_first(state, urls, byte_range(offset, size));
  if (!body) return CommandError{body.error()};
  const std::span<const std::uint8_t> bytes(body.value());
  auto decoded = decode_blte(bytes.subspan(container_start(bytes)));
  if (!decoded) return CommandError{decoded.error()};
  body.value() = Bytes();

  // A file with encrypted chunks would come out silently short: refuse it rather than write it.
  const BlteDecoded& file = decoded.value();
  if (file.encrypted_chunks > 0) {
    return CommandError{"Encrypted content: " + std::to_string(file.encrypted_chunks) + " of " +
                        std::to_string(file.chunks) + " chunks of " + save_path + " cannot be decoded"};
  }
  auto written = write_whole_file(save_path, file.data);
  if (!written) return CommandError{written.error()};
  return ByteCount{file.data.size()};
}

}  // namespace quillfern
