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

// Why one answer could not be saved, and whether another host's answer might be: a body that
// does not decode might, a file that cannot be written or encrypted content would not.
struct SaveFailure {
  std::string text;
  bool try_next_url;
};

// Decodes the body straight into the replacement of the file at `save_path`, so that the
// decoded file is never held in memory whole.
std::variant<ByteCount, SaveFailure> save_decoded(std::span<const std::uint8_t> body, const std::string& save_path) {
  FileReplacement file(save_path);
  auto decoded = decode_blte(body.subspan(container_start(body)), file);
  if (!decoded) return SaveFailure{decoded.error(), !file.failed()};

  // A file with encrypted chunks would come out silently short: refuse it rather than write it.
  const BlteDecoded& summary = decoded.value();
  if (summary.encrypted_chunks > 0) {
    return SaveFailure{"Encrypted content: " + std::to_string(summary.encrypted_chunks) + " of " +
                           std::to_string(summary.chunks) + " chunks of " + save_path + " cannot be decoded",
                       false};
  }
  auto written = file.finish();
  if (!written) return SaveFailure{written.error(), false};
  return ByteCount{summary.size};
}

}  // namespace

CommandReply download_and_save(const AppState& state, const std::vector<std::string>& urls, double offset, double size,
                               const std::string& save_path) {
  if (urls.empty()) return CommandError{"No URLs provided"};
  if (auto refusal = refuse_save_path(save_path)) return CommandError{std::move(*refusal)};

  // Each URL in turn until one answers with a body that decodes; the last URL's failure else.
  const std::optional<ByteRange> range = byte_range(offset, size);
  std::string last_failure;
  for (const std::string& url : urls) {
    HttpResult result = state.client->get(url, range);
    const auto* body = std::get_if<Bytes>(&result);
    if (body == nullptr) {
      last_failure = failure_text(std::move(result), " for " + without_password(url));
      continue;
    }
    auto saved = save_decoded(*body, save_path);
    if (const auto* count = std::get_if<ByteCount>(&saved)) return *count;
    auto& failure = std::get<SaveFailure>(saved);
    if (!failure.try_next_url) return CommandError{std::move(failure.text)};
    last_failure = std::move(failure.text);
  }
  return CommandError{last_failure};
}

}  // namespace quillfern
