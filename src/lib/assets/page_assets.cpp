#include "page_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <stdexcept>

namespace quillfern::assets {

const PageAsset* find_page_asset(std::string_view path) {
  const auto assets = page_assets();
  const auto found = std::find_if(assets.begin(), assets.end(), [&](const PageAsset& asset) { return asset.path == path; });
  return found == assets.end() ? nullptr : &*found;
}

std::string decompress(const PageAsset& asset) {
  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  size_t available_in = asset.brotli.size();
  const uint8_t* next_in = asset.brotli.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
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

std::string document_with_inline_dialog_script() {
  const PageAsset* document = find_page_asset("/index.html");
  if (!document) throw std::runtime_error("the page has no /index.html");
  std::string html = decompress(*document);
  const std::string script = "<script>" + std::string(dialog_page_script()) + "</script>";
  const size_t first_script = html.find("<script");
  const size_t at = first_script != std::string::npos ? first_script : html.find("</head>");
  html.insert(at == std::string::npos ? 0 : at, script);
  return html;
}

}  // namespace quillfern::assets
