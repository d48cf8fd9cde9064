#include <gtest/gtest.h>

#include <map>

#include "blte_fixture.h"
#include "files/file_commands.h"
#include "http/app_state.h"
#include "local_servers.h"
#include "temp_folder.h"

namespace quillfern {
namespace {

using namespace fixture;
using namespace testing_files;
using namespace testing_servers;

std::shared_ptr<const AppState> shared_state() {
  static const std::shared_ptr<const AppState> state = make_app_state().value();
  return state;
}

Bytes with_prefix(std::size_t junk, const Bytes& body) {
  Bytes out(junk, 'j');
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

const Bytes good = blte_chunks({{'N', bytes_of("hello ")}, zlib_chunk(bytes_of("world"))});

// Bodies by name, sent whole whatever range is asked for; every request is recorded as its
// name and its Range header.
class CdnStub {
 public:
  CdnStub()
      : server_([this](const std::string& head) {
          std::lock_guard lock(mutex_);
          const std::size_t start = head.find('/') + 1;
          const std::string name = head.substr(start, head.find(' ', start) - start);
          const std::size_t range_at = head.find("Range: ");
          const std::string range =
              range_at == std::string::npos ? "" : head.substr(range_at + 7, head.find('\r', range_at) - range_at - 7);
          requests_.push_back(name + " " + range);
          const auto it = bodies_.find(name);
          if (it == bodies_.end()) return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
          return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) + "\r\n\r\n" +
                 std::string(it->second.begin(), it->second.end());
        }) {}

  void put(const std::string& name, Bytes body) {
    std::lock_guard lock(mutex_);
    bodies_[name] = std::move(body);
  }
  std::string url(const std::string& name) const { return server_.url("/" + name); }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Bytes> bodies_;
  std::vector<std::string> requests_;
  RawServer server_;
};

std::string error_of(const CommandReply& reply) {
  const auto* error = std::get_if<CommandError>(&reply);
  return error != nullptr ? error->text : "(no error)";
}

TEST(DownloadAndSave, WritesTheDecodedFileFromTheFirstAnsweringUrl) {
  CdnStub cdn;
  cdn.put("good", good);
  TempFolder dir;
  const std::string target = dir.path("World/Maps/file.bin");
  const auto reply =
      download_and_save(*shared_state(), {cdn.url("missing"), cdn.url("good"), cdn.url("good")}, 0, 4096, target);
  ASSERT_TRUE(std::holds_alternative<ByteCount>(reply)) << error_of(reply);
  EXPECT_EQ(std::get<ByteCount>(reply).value, 11u);
  EXPECT_EQ(read_file(target), "hello world");
  EXPECT_EQ(cdn.requests(), (std::vector<std::string>{"missing bytes=0-4095", "good bytes=0-4095"}));

  write_text(target, "an older and much longer file");
  ASSERT_TRUE(std::holds_alternative<ByteCount>(download_and_save(*shared_state(), {cdn.url("good")}, 5, 0, target)));
  EXPECT_EQ(read_file(target), "hello world") << "replaced whole";
  EXPECT_EQ(cdn.requests().back(), "good ") << "size 0: no Range header";
  EXPECT_EQ(entries_in(dir.path("World/Maps")), 1u);
}

// The URL with credentials in it; no text shows their password.
std::string with_credentials(const std::string& url, const std::string& userinfo = "user:secret") {
  return "http://" + userinfo + "@" + url.substr(7);
}

TEST(DownloadAndSave, FallbackKeepsTheLastUrlsFailure) {
  CdnStub cdn;
  RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nBLTE");
  const std::string refused = "http://127.0.0.1:" + std::to_string(refused_port()) + "/x";
  TempFolder dir;
  const struct {
    std::vector<std::string> urls;
    std::string error;
  } cases[] = {
      {{refused, cdn.url("missing"), cut.url("/cut")}, "error decoding response body"},
      {{cut.url("/cut"), refused, cdn.url("missing")}, "HTTP 404 Not Found for " + cdn.url("missing")},
      {{cdn.url("missing"), refused}, "error sending request for url (" + refused + ")"},
      {{with_credentials(cdn.url("missing"))},
       "HTTP 404 Not Found for " + with_credentials(cdn.url("missing"), "user")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(download_and_save(*shared_state(), c.urls, 0, 0, dir.path("f"))), c.error);
  }
  EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(DownloadAndSave, ChecksComeBeforeAnyRequest) {
  CdnStub cdn;
  cdn.put("good", good);
  EXPECT_EQ(error_of(download_and_save(*shared_state(), {}, 0, 0, "relative")), "No URLs provided");
  for (const char* path : {"relative/file", "file", "/dl/../file", "/dl/./file", "/dl\\..\\file"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(error_of(download_and_save(*shared_state(), {cdn.url("good")}, 0, 0, path)).starts_with("Refusing"));
  }
  EXPECT_TRUE(cdn.requests().empty());
}

TEST(DownloadAndSave, FindsTheContainerBelowByte64) {
  CdnStub cdn;
  TempFolder dir;
  const Bytes tiny = bytes_of(std::string("BLTE\0\0\0\0N", 9));
  const struct {
    const char* name;
    Bytes body;
    std::string outcome;  // the file's text, or the error
  } cases[] = {
      {"at0", good, "hello world"},
      {"at10", with_prefix(10, good), "hello world"},
      {"at63", with_prefix(63, good), "hello world"},
      {"at64", with_prefix(64, good), "Not a BLTE file"},
      {"ten", with_prefix(1, tiny), ""},                              // 10 bytes: start 1 is examined
      {"late", with_prefix(6, bytes_of("BLTE")), "Not a BLTE file"},  // 10 bytes: start 6 is not
      {"empty", {}, "Not a BLTE file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cdn.put(c.name, c.body);
    const std::string target = dir.path(c.name);
    const auto reply = download_and_save(*shared_state(), {cdn.url(c.name)}, 0, 0, target);
    if (const auto* count = std::get_if<ByteCount>(&reply)) {
      EXPECT_EQ(read_file(target), c.outcome);
      EXPECT_EQ(count->value, c.outcome.size());
    } else {
      EXPECT_EQ(error_of(reply), c.outcome);
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
}

// A host that answers with something other than the file is passed over like one that fails.
TEST(DownloadAndSave, AnswerThatDoesNotDecodeMovesOnToTheNextUrl) {
  CdnStub cdn;
  cdn.put("good", good);
  cdn.put("page", bytes_of("<html>captive portal</html>"));
  Bytes cut = blte_single('Z', zlib_compress(bytes_of("a whole file")));
  cut.pop_back();
  cdn.put("cut", cut);
  TempFolder dir;
  const struct {
    std::vector<std::string> urls;
    std::string outcome;  // the file's text, or the error
  } cases[] = {
      {{cdn.url("page"), cdn.url("good")}, "hello world"},
      {{cdn.url("cut"), cdn.url("page"), cdn.url("good")}, "hello world"},
      {{cdn.url("good"), cdn.url("page")}, "hello world"},
      {{cdn.url("page"), cdn.url("cut")}, "zlib: corrupt deflate stream"},
      {{cdn.url("cut"), cdn.url("missing")}, "HTTP 404 Not Found for " + cdn.url("missing")},
      {{cdn.url("missing"), cdn.url("page")}, "Not a BLTE file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.urls.front());
    const std::string target = dir.path("file.bin");
    std::filesystem::remove(target);
    const auto reply = download_and_save(*shared_state(), c.urls, 0, 0, target);
    if (std::holds_alternative<ByteCount>(reply)) {
      EXPECT_EQ(read_file(target), c.outcome);
    } else {
      EXPECT_EQ(error_of(reply), c.outcome);
      EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_LE(entries_in(dir.path()), 1u) << "no temporary file stays behind";
  }
  EXPECT_EQ(cdn.requests().size(), 12u) << "every URL is tried until one decodes, and none after it";
}

TEST(DownloadAndSave, WriteFailureTriesNoOtherUrl) {
  CdnStub cdn;
  cdn.put("good", good);
  TempFolder dir;
  std::filesystem::create_directories(dir.path("folder/inner"));
  EXPECT_EQ(error_of(download_and_save(*shared_state(), {cdn.url("good"), cdn.url("good")}, 0, 0, dir.path("folder"))),
            "Is a directory (os error 21)");
  EXPECT_EQ(cdn.requests().size(), 1u);
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

// A container whose chunks do not match its table is refused whole: nothing of it is written.
TEST(DownloadAndSave, ContainerThatFailsItsTableWritesNothing) {
  CdnStub cdn;
  const Bytes plain = bytes_of("0123456789");
  Bytes tampered = blte_chunks({{'N', bytes_of("head")}, {'N', bytes_of("tail")}});
  tampered.back() ^= 1;
  cdn.put("tampered", tampered);
  cdn.put("claims4g", blte_chunks({{'Z', zlib_compress(plain), 0xFFFFFFFF}}));
  cdn.put("late", blte_chunks({{'N', Bytes(1 << 20, 'n')}, {'Z', zlib_compress(plain), 4}}));
  TempFolder dir;
  const std::string target = dir.path("deep/file.bin");
  std::filesystem::create_directories(dir.path("deep"));
  write_text(target, "previous");
  const struct {
    const char* name;
    std::string error;
  } cases[] = {
      {"tampered", "BLTE chunk 2 of 2 does not match its checksum"},
      {"claims4g", "BLTE chunk 1 of 1 does not decode to the 4294967295 bytes of its table entry"},
      {"late", "BLTE chunk 2 of 2 does not decode to the 4 bytes of its table entry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(download_and_save(*shared_state(), {cdn.url(c.name)}, 0, 0, target)), c.error);
    EXPECT_EQ(read_file(target), "previous");
    EXPECT_EQ(entries_in(dir.path("deep")), 1u) << "the temporary file is removed";
  }
}

TEST(DownloadAndSave, RefusesControlCharactersInThePath) {
  CdnStub cdn;
  cdn.put("good", good);
  TempFolder dir;
  const struct {
    std::string path;
    std::string shown;
  } cases[] = {
      {dir.path(std::string("d\0/f", 4)), dir.path("d\\x00/f")},
      {dir.path(std::string("x.txt\0.evil", 11)), dir.path("x.txt\\x00.evil")},
      {dir.path("line\nbreak"), dir.path("line\\x0abreak")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(error_of(download_and_save(*shared_state(), {cdn.url("good")}, 0, 0, c.path)),
              "Refusing to save to \"" + c.shown + "\": the path must hold no control character");
  }
  EXPECT_TRUE(cdn.requests().empty());
  EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(DownloadAndSave, RefusesEncryptedContentAndWritesNothing) {
  CdnStub cdn;
  cdn.put("enc", blte_chunks({{'N', bytes_of("a")}, {'E', bytes_of("k")}, zlib_chunk(bytes_of("b")), {'E', {}}}));
  TempFolder dir;
  const std::string target = dir.path("old.bin");
  write_text(target, "previous");
  EXPECT_EQ(error_of(download_and_save(*shared_state(), {cdn.url("enc")}, 0, 0, target)),
            "Encrypted content: 2 of 4 chunks of " + target + " cannot be decoded");
  EXPECT_EQ(read_file(target), "previous");
}

}  // namespace
}  // namespace quillfern
