// Build tool: turns the built page into a C++ source with every file as a brotli
// stream, and the dialog page script with its content-security hash.
//   pack_page_assets PAGE_DIR DIALOG_SCRIPT OUT_CPP
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string content_type_of(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html"}, {".js", "text/javascript"},    {".css", "text/css"},          {".svg", "image/svg+xml"},
      {".png", "image/png"},  {".json", "application/json"}, {".wasm", "application/wasm"}, {".ico", "image/x-icon"},
  };
  auto found = types.find(path.extension().string());
  return found == types.end() ? "application/octet-stream" : found->second;
}

std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string sha256_source_expression(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr)) {
    throw std::runtime_error("sha256 failed");
  }
  std::string base64(4 * ((length + 2) / 3) + 1, '\0');
  base64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, length));
  return "'sha256-" + base64 + "'";
}

void write_bytes(std::ostream& out, const std::string& name, const std::string& bytes) {
  out << "const std::uint8_t " << name << "[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    out << (i % 24 == 0 ? "\n" : "") << static_cast<unsigned>(static_cast<uint8_t>(bytes[i])) << ',';
  }
  out << "0};\n";
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: pack_page_assets PAGE_DIR DIALOG_SCRIPT OUT_CPP\n";
    return 2;
  }
  try {
    const fs::path page_dir = argv[1];
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(page_dir)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());

    std::ostringstream out;
    out << "// Generated from the built page: do not edit.\n"
           "#include \"assets/page_assets.h\"\n\nnamespace quillfern::assets {\nnamespace {\n";
    std::ostringstream table;
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string name = "asset_" + std::to_string(i);
      const std::string compressed = brotli(read_file(files[i]));
      write_bytes(out, name, compressed);
      const std::string path = fs::path("/").append(fs::relative(files[i], page_dir).generic_string()).generic_string();
      table << "    {" << quoted(path) << ", " << quoted(content_type_of(files[i])) << ", {" << name << ", "
            << compressed.size() << "}},\n";
    }
    const std::string script = read_file(argv[2]);
    write_bytes(out, "dialog_script", script);
    out << "const PageAsset table[] = {\n"
        << table.str() << "};\n}  // namespace\n\n"
        << "std::span<const PageAsset> page_assets() { return {table, " << files.size() << "}; }\n"
        << "std::string_view dialog_page_script() {\n  return {reinterpret_cast<const char*>(dialog_script), "
        << script.size() << "};\n}\n"
        << "std::string_view dialog_page_script_hash() { return " << quoted(sha256_source_expression(script))
        << "; }\n\n}  // namespace quillfern::assets\n";

    const fs::path target = argv[3];
    const fs::path temporary = target.string() + ".tmp";
    std::ofstream(temporary, std::ios::binary) << out.str();
    fs::rename(temporary, target);
  } catch (const std::exception& error) {
    std::cerr << "pack_page_assets: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
