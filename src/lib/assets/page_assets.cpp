/*
 * Finds embedded page files by path, inflates their brotli streams, and serves them; for the
 * document, the dialog page script is spliced in inline. serve_with_inline_dialog_script ties the
 * lookup, the decompression and the insertion together.
 */
#include "assets/page_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <stdexcept>

namespace quillfern::assets {

// A linear scan for an exact path match; nullptr when nothing matches.
const PageAsset* find_page_asset(std::string_view path) {
  const auto assets = page_assets();
  const auto found =
      std::find_if(assets.begin(), assets.end(), [&](const PageAsset& asset) { return asset.path == path; });
  return found == assets.end() ? nullptr : &*found;
}

std::string decompress(const PageAsset& asset) {
  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  size_t available_in = asset.brotli.size();
  const uint8_t* next_in = asset.brotli.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Inflates 64 KiB at a time and keeps only the part written. The loop stops on success, on an
  // error, or when input runs out, and only success passes the check below, so a truncated stream
  // throws.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t chunk[64 * 1024];
    size_t available_out = sizeof chunk;
    uint8_t* next_out = chunk;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    throw std::runtime_error("corrupt embedded asset " + std::string(asset.path));
  }
  return out;
}

std::optional<ServedFile> serve_with_inline_dialog_script(std::string_view path) {
  // Both "/" and "/index.html" serve the same document, and only it gets the script.
  const bool document = path == "/" || path == "/index.html";
  const PageAsset* asset = find_page_asset(document ? "/index.html" : path);
  if (!asset) return std::nullopt;
  ServedFile file{std::string(asset->content_type), decompress(*asset), document};
  if (document) {
    const std::string script = "<script>" + std::string(dialog_page_script()) + "</script>";
    const size_t first_script = file.body.find("<script");
    const size_t head_end = file.body.find("</head>");
    // The script goes before the first "<script", else before "</head>", else at the very start:
    // with no script tag and "</head>" at offset 200, it lands at 200.
    const size_t at = first_script != std::string::npos ? first_script : head_end;
    file.body.insert(at == std::string::npos ? 0 : at, script);
  }
  return file;
}

}  // namespace quillfern::assets
