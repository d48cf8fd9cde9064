// The page as the build embedded it: every file decompresses to what the document refers
// to, the dialog script's hash matches it, and the policy names every source it allows.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>
#include <string>

#include "assets/content_security_policy.h"
#include "assets/page_assets.h"

namespace quillfern::assets {
namespace {

TEST(PageAssets, DocumentRefersOnlyToEmbeddedFilesWithTheirContentTypes) {
  const PageAsset* document = find_page_asset("/index.html");
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->content_type, "text/html");
  const std::string html = decompress(*document);

  // Only double-quoted src or href values under /assets/ are captured. Other references in the
  // document go unchecked.
  const std::regex reference(R"re((?:src|href)="(/assets/[^"]+)")re");
  int scripts = 0;
  for (std::sregex_iterator it(html.begin(), html.end(), reference), end; it != end; ++it) {
    const std::string path = (*it)[1];
    const PageAsset* asset = find_page_asset(path);
    ASSERT_NE(asset, nullptr) << path;
    // Only .js and .css references have their content type checked. Any other referenced asset
    // just has to exist and decompress to something non-empty.
    const std::string expected = path.ends_with(".js") ? "text/javascript" : path.ends_with(".css") ? "text/css" : "";
    if (!expected.empty()) {
      EXPECT_EQ(asset->content_type, expected) << path;
    }
    scripts += path.ends_with(".js");
    EXPECT_FALSE(decompress(*asset).empty()) << path;
  }
  // The document must refer to exactly one script.
  EXPECT_EQ(scripts, 1);
}

TEST(PageAssets, CorruptStreamIsRefused) {
  // These four bytes are no valid compressed stream, so decompress has to throw rather than answer
  // partial or empty text.
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_THROW(decompress(PageAsset{"/x", "text/plain", garbage}), std::runtime_error);
}

TEST(PageAssets, DialogScriptHashIsItsSha256) {
  const std::string_view script = dialog_page_script();
  // A SHA-256 digest is 32 bytes. EVP_EncodeBlock turns it into 4 × ceil(32 / 3) = 44 characters
  // plus a terminating NUL, so 64 bytes leave room.
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(script.data(), script.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, length);
  // The hash is compared in its policy form: single quotes around "sha256-" and the base64 digest.
  EXPECT_EQ(dialog_page_script_hash(), "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'");
}

TEST(PageAssets, PlainServerGetsTheDocumentWithTheDialogScriptFirst) {
  const std::string inline_script = "<script>" + std::string(dialog_page_script()) + "</script>";
  // "/" and "/index.html" must both serve the document. The inline dialog script has to sit before
  // the first module script tag.
  for (const char* path : {"/", "/index.html"}) {
    const auto served = serve_with_inline_dialog_script(path);
    ASSERT_TRUE(served) << path;
    EXPECT_TRUE(served->document);
    EXPECT_EQ(served->content_type, "text/html");
    const size_t script = served->body.find(inline_script);
    ASSERT_NE(script, std::string::npos) << path;
    EXPECT_LT(script, served->body.find("<script type=\"module\"")) << path;
  }
  // An unknown path answers no value.
  EXPECT_FALSE(serve_with_inline_dialog_script("/missing.js"));
  // The first listed asset's body must equal its decompressed bytes, so it gets no inline script
  // added.
  const auto& asset = page_assets().front();
  const auto served = serve_with_inline_dialog_script(asset.path);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, decompress(asset));
}

TEST(ContentSecurityPolicy, EveryDirectiveWithItsSources) {
  const std::string hash(dialog_page_script_hash());
  struct Case {
    const char* bridge;
    std::string policy;
  };
  // A bridge origin is added only to connect-src. An empty bridge leaves connect-src as 'self',
  // and every other directive stays the same in both cases.
  const Case cases[] = {
      {"http://127.0.0.1:4711", "default-src 'self'; script-src 'self' " + hash +
                                    "; style-src 'self' 'unsafe-inline'; connect-src 'self' http://127.0.0.1:4711; "
                                    "img-src 'self' data: blob:; media-src 'self' data: blob:; worker-src 'self'"},
      {"", "default-src 'self'; script-src 'self' " + hash +
               "; style-src 'self' 'unsafe-inline'; connect-src 'self'; img-src 'self' data: blob:; "
               "media-src 'self' data: blob:; worker-src 'self'"},
  };
  for (const auto& [bridge, policy] : cases) {
    EXPECT_EQ(content_security_policy(bridge), policy) << bridge;
  }
}

}  // namespace
}  // namespace quillfern::assets
