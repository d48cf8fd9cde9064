#pragma once
// The page (document, script, style sheet) compiled into the executable, each file
// stored as one brotli stream, plus the dialog page script that runs before it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillfern::assets {

struct PageAsset {
  std::string_view path;  // absolute, e.g. "/index.html"
  std::string_view content_type;
  std::span<const std::uint8_t> brotli;
};

// Every file of the built page, ordered by path.
std::span<const PageAsset> page_assets();

const PageAsset* find_page_asset(std::string_view path);

// The asset's bytes as the page built them.
std::string decompress(const PageAsset& asset);

// The script that replaces the page's alert and confirm, and its content-security
// source expression ('sha256-…') for script-src.
std::string_view dialog_page_script();
std::string_view dialog_page_script_hash();

struct ServedFile {
  std::string content_type;
  std::string body;
  bool document;  // served with the content-security policy
};

// A page file as a plain HTTP server serves it, which cannot inject a user script: "/" and
// "/index.html" give the document with the dialog page script inline ahead of the page's
// first script.
std::optional<ServedFile> serve_with_inline_dialog_script(std::string_view path);

}  // namespace quillfern::assets
