#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <set>

#include "blte_fixture.h"
#include "files/file_commands.h"
#include "http/app_state.h"
#include "http/byte_range.h"
#include "http/fetch_commands.h"
#include "http/http_status.h"
#include "local_servers.h"
#include "sanitizer.h"
#include "spawned_process.h"
#include "temp_folder.h"

namespace quillfern {
namespace {

using namespace testing_servers;
using namespace std::chrono_literals;

std::shared_ptr<const AppState> shared_state() {
  static const std::shared_ptr<const AppState> state = make_app_state().value();
  return state;
}

std::string error_of(const CommandReply& reply) {
  const auto* error = std::get_if<CommandError>(&reply);
  return error != nullptr ? error->text : "(no error)";
}

std::string body_of(const CommandReply& reply) {
  const auto* bytes = std::get_if<Bytes>(&reply);
  return bytes != nullptr ? std::string(bytes->begin(), bytes->end()) : "(error: " + error_of(reply) + ")";
}

Bytes gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(text.size() + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The target of a request head's first line.
std::string request_target(const std::string& head) {
  const std::size_t start = head.find(' ') + 1;
  return head.substr(start, head.find(' ', start) - start);
}

LocalHttpServer& server() {
  static LocalHttpServer instance([](httplib::Server& s) {
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      if (res.status != 304) res.set_content("body of " + std::string(req.matches[1]), "text/plain");
    });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) return res.set_content("landed", "text/plain");
      res.set_redirect("/hop/" + std::to_string(left - 1), 302);
    });
    s.Get("/to-file",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd", 302); });
    s.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
      const Bytes z = gzip("squeezed text");
      res.set_header("Content-Encoding", "gzip");
      res.set_content(reinterpret_cast<const char*>(z.data()), z.size(), "text/plain");
    });
  });
  return instance;
}

TEST(FetchUrl, StatusesAndBodies) {
  const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"/status/200", "body of 200"},
      {"/status/206", "body of 206"},
      {"/empty", ""},
      {"/status/404", "(error: HTTP 404 Not Found)"},
      {"/status/599", "(error: HTTP 599 <unknown status code>)"},
      {"/status/304", "(error: HTTP 304 Not Modified)"},
      {"/status/418", "(error: HTTP 418 I'm a teapot)"},
      {"/hop/10", "landed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(body_of(fetch_url(*shared_state(), server().url(c.path))), c.expected);
  }
}

TEST(FetchUrl, ClientFailures) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(refused_port()) + "/x";
  const struct {
    std::string url;
    std::string expected;
  } cases[] = {
      {"", "builder error"},
      {"not a url", "builder error"},
      {"file:///etc/passwd", "builder error for url (file:///etc/passwd)"},
      {"ftp://127.0.0.1/x", "builder error for url (ftp://127.0.0.1/x)"},
      {server().url("/hop/11"), "error following redirect for url (" + server().url("/hop/1") + ")"},
      {server().url("/to-file"), "builder error for url (file:///etc/passwd)"},
      {refused, "error sending request for url (" + refused + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(error_of(fetch_url(*shared_state(), c.url)), c.expected);
  }
}

TEST(FetchUrl, AnAnswerWithoutAWholeHttpHeadFailsWhileReceivingIt) {
  const std::map<std::string, std::string> answers = {
      {"/hello", "hello\r\n\r\n"},
      {"/low", "HTTP/1.1 99 Low\r\nContent-Length: 2\r\n\r\nab"},
      {"/high", "HTTP/1.1 1000 High\r\nContent-Length: 2\r\n\r\nab"},
      {"/no-code", "HTTP/1.1 OK\r\nContent-Length: 2\r\n\r\nab"},
      {"/hop", "HTTP/1.1 302 Found\r\nLocation: /hello\r\nContent-Length: 0\r\n\r\n"},
      // Closed before the empty line that ends the head.
      {"/cut-after-status", "HTTP/1.1 200 OK\r\n"},
      {"/cut-after-length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n"},
      {"/cut-partial", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1/2\r\n"},
      {"/cut-redirect", "HTTP/1.1 302 Found\r\nLocation: /landing\r\n"},
      {"/cut-failing", "HTTP/1.1 404 Not Found\r\n"},
  };
  RawServer raw([&](const std::string& head) { return answers.at(request_target(head)); });
  const struct {
    const char* path;
    const char* failing;  // the URL that answered
    bool ranged;
  } cases[] = {
      {"/hello", "/hello", false},
      {"/low", "/low", false},
      {"/high", "/high", false},
      {"/no-code", "/no-code", false},
      {"/hop", "/hello", false},
      {"/cut-after-status", "/cut-after-status", false},
      {"/cut-after-status", "/cut-after-status", true},
      {"/cut-after-length", "/cut-after-length", false},
      {"/cut-partial", "/cut-partial", true},
      {"/cut-redirect", "/cut-redirect", false},
      {"/cut-failing", "/cut-failing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.ranged ? ", ranged" : ""));
    const auto reply =
        c.ranged ? fetch_range(*shared_state(), raw.url(c.path), 0, 2) : fetch_url(*shared_state(), raw.url(c.path));
    EXPECT_EQ(error_of(reply), "error sending request for url (" + raw.url(c.failing) + ")");
  }
}

TEST(FetchUrl, RedirectToHttpsRefusesAnUntrustedCertificate) {
  testing_files::TempFolder dir;
  const std::string cert = dir.path("cert.pem"), key = dir.path("key.pem");
  const std::string make_cert = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + key +
                                " -out " + cert + " 2>/dev/null";
  ASSERT_EQ(std::system(make_cert.c_str()), 0);
  httplib::SSLServer tls(cert.c_str(), key.c_str());
  tls.Get("/secret",
          [](const httplib::Request&, httplib::Response& res) { res.set_content("tls body", "text/plain"); });
  const int tls_port = bind_loopback(tls, 0);
  std::thread serving([&] { tls.listen_after_bind(); });
  while (!tls.is_running()) std::this_thread::yield();
  const std::string target = "https://127.0.0.1:" + std::to_string(tls_port) + "/secret";
  LocalHttpServer plain([&](httplib::Server& s) {
    s.Get("/up", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(target, 302); });
  });
  EXPECT_EQ(error_of(fetch_url(*shared_state(), plain.url("/up"))), "error sending request for url (" + target + ")");
  tls.stop();
  serving.join();
}

TEST(FetchUrl, BodyCutOffMidway) {
  RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part");
  EXPECT_EQ(error_of(fetch_url(*shared_state(), raw.url("/cut"))), "error decoding response body");
}

TEST(FetchUrl, FailingStatusIsReportedWithoutReadingTheBody) {
  // The body breaks off: reading it would turn the answer into a body error.
  RawServer raw("HTTP/1.1 404 Not Found\r\nContent-Length: 100000000\r\n\r\nnot all of it");
  EXPECT_EQ(error_of(fetch_url(*shared_state(), raw.url("/gone"))), "HTTP 404 Not Found");
}

TEST(FetchUrl, ContentEncodingPassesThroughUndecoded) {
  const auto reply = fetch_url(*shared_state(), server().url("/gzip"));
  ASSERT_TRUE(std::holds_alternative<Bytes>(reply)) << error_of(reply);
  EXPECT_EQ(std::get<Bytes>(reply), gzip("squeezed text"));
}

TEST(FetchRange, SendsOnlyTheRangeHeader) {
  RawServer raw("HTTP/1.1 206 Partial Content\r\nContent-Length: 3\r\n\r\nabc");
  const struct {
    double offset, size;
    const char* range;  // nullptr: no Range header
  } cases[] = {
      {0, 1, "bytes=0-0"},
      {1000, 24, "bytes=1000-1023"},
      {5.9, 3.2, "bytes=5-7"},
      {-10, 4, "bytes=0-3"},
      {1e30, 1, "bytes=18446744073709551615-18446744073709551615"},
      {18446744073709549568.0, 1e6, "bytes=18446744073709549568-18446744073709551615"},
      {3, 0, nullptr},
      {3, 0.5, nullptr},
      {3, -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " " << c.size);
    EXPECT_EQ(body_of(fetch_range(*shared_state(), raw.url("/archive"), c.offset, c.size)), "abc");
    std::string expected =
        "GET /archive HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(raw.port()) + "\r\nAccept: */*\r\n";
    if (c.range != nullptr) expected += "Range: " + std::string(c.range) + "\r\n";
    EXPECT_EQ(raw.heads().back(), expected + "\r\n");
  }
  // fetch_url sends the client's headers only: no User-Agent, no Accept-Encoding.
  EXPECT_EQ(body_of(fetch_url(*shared_state(), raw.url("/plain"))), "abc");
  EXPECT_EQ(raw.heads().back(),
            "GET /plain HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(raw.port()) + "\r\nAccept: */*\r\n\r\n");
}

TEST(FetchRange, FailingStatusNamesTheRangeRequest) {
  EXPECT_EQ(error_of(fetch_range(*shared_state(), server().url("/status/404"), 0, 4)),
            "HTTP 404 Not Found for range request");
  EXPECT_EQ(error_of(fetch_range(*shared_state(), server().url("/status/416"), 1e30, 1)),
            "HTTP 416 Range Not Satisfiable for range request");
  RawServer whole("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nwhole object");
  EXPECT_EQ(body_of(fetch_range(*shared_state(), whole.url("/x"), 0, 4)), "whol")
      << "a 200 answer to a range gives the range's bytes";
}

// Short limits, so that a stall or an oversized body shows within a test.
const AppState& limited_state() {
  static const AppState state{HttpClient::build({.longest_wait = 500ms, .largest_body = 1000}).value()};
  return state;
}

// The resource "0123456789abcdef" as servers send it when asked for a range; each answer by path.
RawServer& range_answers() {
  static const std::map<std::string, std::string> answers = {
      {"/whole", "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n0123456789abcdef"},
      {"/chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\na\r\n6789abcdef\r\n0\r\n\r\n"},
      {"/part", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 4-6/16\r\nContent-Length: 3\r\n\r\n456"},
      {"/end", "HTTP/1.1 206 Partial Content\r\ncontent-range:  bytes 14-15/*\r\nContent-Length: 2\r\n\r\nef"},
      {"/other", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-2/16\r\nContent-Length: 3\r\n\r\n012"},
      {"/longer", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 4-9/16\r\nContent-Length: 6\r\n\r\n456789"},
      {"/unsatisfied", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes */16\r\nContent-Length: 3\r\n\r\n456"},
      {"/odd-unit", "HTTP/1.1 206 Partial Content\r\nContent-Range: items 4-6/16\r\nContent-Length: 3\r\n\r\n456"},
      {"/blank", "HTTP/1.1 206 Partial Content\r\nContent-Range: \t \r\nContent-Length: 3\r\n\r\n456"},
  };
  static RawServer server([](const std::string& head) { return answers.at(request_target(head)); });
  return server;
}

TEST(FetchRange, AnswersExactlyTheBytesAskedFor) {
  const auto refused = [](const char* path, const char* content_range, const char* asked) {
    return "(error: response range \"" + std::string(content_range) + "\" does not match requested " + asked +
           " for url (" + range_answers().url(path) + "))";
  };
  const struct {
    const char* path;
    double offset, size;
    std::string expected;
  } cases[] = {
      {"/whole", 4, 3, "456"},
      {"/whole", 0, 1, "0"},
      {"/whole", 14, 10, "ef"},
      {"/whole", 20, 4, ""},
      {"/whole", 4, 0, "0123456789abcdef"},
      {"/chunked", 5, 2, "56"},
      {"/chunked", 4, 1e6, "456789abcdef"},
      {"/part", 4, 3, "456"},
      {"/end", 14, 10, "ef"},
      {"/other", 4, 3, refused("/other", "bytes 0-2/16", "bytes=4-6")},
      {"/longer", 4, 3, refused("/longer", "bytes 4-9/16", "bytes=4-6")},
      {"/unsatisfied", 4, 3, refused("/unsatisfied", "bytes */16", "bytes=4-6")},
      {"/odd-unit", 4, 3, refused("/odd-unit", "items 4-6/16", "bytes=4-6")},
      // A blank Content-Range says nothing to check against, as none does.
      {"/blank", 4, 3, "456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " " << c.offset << " " << c.size);
    EXPECT_EQ(body_of(fetch_range(*shared_state(), range_answers().url(c.path), c.offset, c.size)), c.expected);
  }
}

TEST(FetchRange, StopsReadingAWholeResourceAfterTheRange) {
  // The rest of the resource never comes: reading on would end in a stall.
  PacedServer server({{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(100, 'x') + "wanted"}});
  EXPECT_EQ(body_of(fetch_range(limited_state(), server.url("/archive"), 100, 6)), "wanted");
}

TEST(DownloadAndSave, WritesTheMemberAskedForWhateverTheServerSends) {
  const Bytes first = fixture::blte_single('N', fixture::bytes_of("member A"));
  const Bytes second = fixture::blte_single('N', fixture::bytes_of("member B"));
  const std::string archive = std::string(first.begin(), first.end()) + std::string(second.begin(), second.end());
  RawServer whole("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(archive.size()) + "\r\n\r\n" + archive);
  RawServer wrong_part("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-" + std::to_string(first.size() - 1) +
                       "/" + std::to_string(archive.size()) + "\r\nContent-Length: " + std::to_string(first.size()) +
                       "\r\n\r\n" + std::string(first.begin(), first.end()));
  const double offset = static_cast<double>(first.size()), size = static_cast<double>(second.size());
  testing_files::TempFolder dir;

  const auto saved =
      download_and_save(*shared_state(), {wrong_part.url("/a"), whole.url("/a")}, offset, size, dir.path("b.txt"));
  ASSERT_TRUE(std::holds_alternative<ByteCount>(saved)) << error_of(saved);
  EXPECT_EQ(testing_files::read_file(dir.path("b.txt")), "member B");

  const std::string asked = range_header_value(*byte_range(offset, size));
  EXPECT_EQ(error_of(download_and_save(*shared_state(), {wrong_part.url("/a")}, offset, size, dir.path("c.txt"))),
            "response range \"bytes 0-" + std::to_string(first.size() - 1) + "/" + std::to_string(archive.size()) +
                "\" does not match requested " + asked + " for url (" + wrong_part.url("/a") + ")");
}

TEST(HttpClient, OnlyAStallEndsATransfer) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n";
  std::vector<PacedServer::Piece> trickle = {{0ms, head}};
  for (char c : std::string("abcdefgh")) trickle.push_back({150ms, std::string(1, c)});
  const struct {
    const char* name;
    std::vector<PacedServer::Piece> pieces;
    std::string expected;  // with URL for the server's URL
  } cases[] = {
      {"never answers", {}, "(error: error sending request for url (URL))"},
      {"head, then nothing", {{0ms, head}}, "(error: error decoding response body)"},
      {"stalls midway", {{0ms, head + "abc"}}, "(error: error decoding response body)"},
      {"keeps moving for longer than the limit", trickle, "abcdefgh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacedServer server(c.pieces);
    std::string expected = c.expected;
    if (const auto at = expected.find("URL"); at != std::string::npos) expected.replace(at, 3, server.url("/slow"));
    EXPECT_EQ(body_of(fetch_url(limited_state(), server.url("/slow"))), expected);
  }
}

// A stall limit far longer than a redirect may take to be followed.
const AppState& patient_state() {
  static const AppState state{HttpClient::build({.longest_wait = 20s}).value()};
  return state;
}

// A body that keeps coming, a kilobyte at a time, for longer than a redirect may take.
std::vector<PacedServer::Piece> endless(const std::string& head, const std::string& piece) {
  std::vector<PacedServer::Piece> pieces = {{0ms, head}};
  for (int i = 0; i < 200; ++i) pieces.push_back({50ms, piece});
  return pieces;
}

TEST(HttpClient, ARedirectIsFollowedOnceItsHeadIsWhole) {
  RawServer target("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nlanded");
  const std::string head = "HTTP/1.1 302 Found\r\nLocation: " + target.url("/landing") + "\r\n";
  const std::string kilo(1024, 'k');
  const struct {
    const char* name;
    std::vector<PacedServer::Piece> pieces;  // empty: `answer`, then the server closes
    std::string answer;
  } cases[] = {
      {"body until the server closes, which it does not", {{0ms, head + "\r\nmoved"}}, ""},
      {"body cut short, then closed", {}, head + "Content-Length: 50\r\n\r\nmoved"},
      {"body of told length that stalls", {{0ms, head + "Content-Length: 50\r\n\r\nmoved"}}, ""},
      {"whole chunked body", {{0ms, head + "Transfer-Encoding: chunked\r\n\r\n5\r\nmoved\r\n0\r\n\r\n"}}, ""},
      {"chunks that keep coming", endless(head + "Transfer-Encoding: chunked\r\n\r\n", "400\r\n" + kilo + "\r\n"), ""},
      {"a told length of 2 GiB that keeps coming", endless(head + "Content-Length: 2147483648\r\n\r\n", kilo), ""},
      {"a large body that is there at once",
       {{0ms, head + "Content-Length: 1048576\r\n\r\n" + std::string(1 << 20, 'm')}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<RawServer> closing;
    std::optional<PacedServer> open;
    const std::string url =
        c.pieces.empty() ? closing.emplace(c.answer).url("/moved") : open.emplace(c.pieces).url("/moved");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(body_of(fetch_url(patient_state(), url)), "landed");
    // Followed at once, not after the body or a stall: a hang shows as tens of seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
}

TEST(HttpClient, ARedirectWhoseWholeBodyCameWithItsHeadKeepsItsConnection) {
  const RawServer::Answer answer = [](const std::string& head) -> std::string {
    if (head.starts_with("GET /moved "))
      return "HTTP/1.1 302 Found\r\nLocation: /landing\r\nContent-Length: 5\r\n\r\nmoved";
    return "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nlanded";
  };
  RawServer server(answer, RawServer::Connections::kept);
  EXPECT_EQ(body_of(fetch_url(patient_state(), server.url("/moved"))), "landed");
  EXPECT_EQ(server.heads().size(), 2u);
  EXPECT_EQ(server.connections(), 1);
}

// What a redirect comes to: the body of the 200 that ends it, "status N" for another final
// status, or "refused" for a failure of the client.
std::string outcome_of(const CommandReply& reply) {
  if (std::holds_alternative<Bytes>(reply)) return body_of(reply);
  const std::string error = error_of(reply);
  return error.starts_with("HTTP ") ? "status " + error.substr(5, 3) : "refused";
}

// The same with libcurl following the redirects itself.
std::string libcurl_outcome(const std::string& url) {
  CURL* easy = curl_easy_init();
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
      });
  const CURLcode code = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(easy);
  if (code != CURLE_OK) return "refused";
  return status == 200 ? body : "status " + std::to_string(status);
}

TEST(HttpClient, ALocationIsReadAsLibcurlsOwnFollowingReadsIt) {
  // The Location lines of the redirect, with PORT for the server's port. The request that lands
  // is answered with its target, and says whether it carried credentials.
  std::string location_lines;
  RawServer server([&](const std::string& head) -> std::string {
    if (head.starts_with("GET /start ")) {
      return "HTTP/1.1 302 Found\r\n" + location_lines + "Content-Length: 0\r\n\r\n";
    }
    std::string target = request_target(head);
    if (head.find("\r\nAuthorization:") != std::string::npos) target += " with credentials";
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(target.size()) + "\r\n\r\n" + target;
  });
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string port = std::to_string(server.port());
  const struct {
    std::string lines;
    std::string expected;
    const char* libcurl = nullptr;  // where libcurl's own following differs
  } cases[] = {
      {"Location: /a b\r\n", "/a%20b"},
      {"Location: " + origin + "/a b?c d\r\n", "/a%20b?c+d"},
      {"Location: /\xc3\xa4?\xc3\xbc\r\n", "/%c3%a4?%c3%bc"},
      {"Location: ../up/./x\r\n", "/up/x"},
      {"Location: ?q=1\r\n", "/start?q=1"},
      {"Location: /frag#part\r\n", "/frag"},
      {"Location: /%41%zz\r\n", "/%41%zz"},
      {"Location: //127.0.0.1:" + port + "/net\r\n", "/net"},
      {"Location: HTTP://127.0.0.1:" + port + "/upper\r\n", "/upper"},
      {"Location: \t /padded \t\r\n", "/padded"},
      // A server names the credentials of its choice: they are sent nowhere. libcurl sends them
      // when the host name stays the same.
      {"Location: http://user:secret@localhost:" + port + "/other-name\r\n", "/other-name"},
      {"Location: http://user:secret@127.0.0.1:" + port + "/same-name\r\n", "/same-name",
       "/same-name with credentials"},
      {"Location: http://user@127.0.0.1:" + port + "/user\r\n", "/user", "/user with credentials"},
      {"Location:\r\nLocation: /second\r\n", "/second"},
      {"Location:   \r\n", "status 302"},
      {"Location: /first\r\nLocation: /second\r\n", "/first"},
      {"Location: mailto:someone@example.invalid\r\n", "refused"},
      {"Location: ftp://127.0.0.1/x\r\n", "refused"},
      {"Location: http://[::1\r\n", "refused"},
  };
  for (const auto& c : cases) {
    location_lines = c.lines;
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(outcome_of(fetch_url(*shared_state(), server.url("/start"))), c.expected);
    EXPECT_EQ(libcurl_outcome(server.url("/start")), c.libcurl != nullptr ? c.libcurl : c.expected);
  }
  // The credentials of the URL asked for stay on its origin.
  const std::string named = "http://user:secret@127.0.0.1:" + port + "/start";
  for (const auto& [lines, expected] :
       {std::pair<std::string, std::string>{"Location: /kept\r\n", "/kept with credentials"},
        {"Location: http://localhost:" + port + "/elsewhere\r\n", "/elsewhere"}}) {
    location_lines = lines;
    SCOPED_TRACE(lines);
    EXPECT_EQ(outcome_of(fetch_url(*shared_state(), named)), expected);
    EXPECT_EQ(libcurl_outcome(named), expected);
  }
}

TEST(HttpClient, NoTextShowsAPassword) {
  const std::string port = std::to_string(refused_port());
  RawServer redirects("HTTP/1.1 302 Found\r\nLocation: http://user:secret@127.0.0.1:" + port +
                      "/to\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(error_of(fetch_url(*shared_state(), "http://user:secret@127.0.0.1:" + port + "/from")),
            "error sending request for url (http://user@127.0.0.1:" + port + "/from)");
  EXPECT_EQ(error_of(fetch_url(*shared_state(), redirects.url("/from"))),
            "error sending request for url (http://127.0.0.1:" + port + "/to)");
  EXPECT_EQ(error_of(fetch_url(*shared_state(), "ftp://user:secret@127.0.0.1/x")),
            "builder error for url (ftp://user@127.0.0.1/x)");
  // A URL as the page gave it, in the texts of download_and_save.
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://user:secret@cdn.example/x", "http://user@cdn.example/x"},
      {"http://user:se@cret@cdn.example:1119/x?a:b@c", "http://user@cdn.example:1119/x?a:b@c"},
      {"http://user@cdn.example/x", "http://user@cdn.example/x"},
      {"http://cdn.example:1119/a:b@c", "http://cdn.example:1119/a:b@c"},
      {"HTTP://u:p@CDN.example", "HTTP://u@CDN.example"},
      {"not a url", "not a url"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_password(c.url), c.shown) << c.url;
}

TEST(HttpClient, RefusesABodyPastTheLimit) {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string kilo = std::string(1000, 'k');
  const struct {
    const char* name;
    std::string answer;
    double offset, size;  // size 0: no range
    std::string expected;
  } cases[] = {
      {"length at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + kilo, 0, 0, kilo},
      {"chunks up to the limit",
       chunked + "258\r\n" + kilo.substr(0, 600) + "\r\n190\r\n" + kilo.substr(0, 400) + "\r\n0\r\n\r\n", 0, 0, kilo},
      {"chunks past the limit",
       chunked + "258\r\n" + kilo.substr(0, 600) + "\r\n258\r\n" + kilo.substr(0, 600) + "\r\n0\r\n\r\n", 0, 0,
       "(error: response body larger than 1000 bytes for url (URL))"},
      {"a range of a larger whole resource", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'r'),
       100, 1000, std::string(1000, 'r')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.answer);
    std::string expected = c.expected;
    if (const auto at = expected.find("URL"); at != std::string::npos) expected.replace(at, 3, server.url("/big"));
    EXPECT_EQ(body_of(fetch_range(limited_state(), server.url("/big"), c.offset, c.size)), expected);
  }
  // Refused on the word of the head: the body never comes, so reading it would end in a stall.
  PacedServer claims_more({{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n"}});
  EXPECT_EQ(error_of(fetch_url(limited_state(), claims_more.url("/big"))),
            "response body larger than 1000 bytes for url (" + claims_more.url("/big") + ")");
}

TEST(HttpClient, BodiesOfUnknownLengthFitABoundedAddressSpace) {
#ifdef QUILLFERN_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit in a bounded address space";
#endif
  pid_t pid = 0;
  FILE* output = testing_process::spawn_reading_stdout(
      {QUILLFERN_FETCH_UNDER_LIMIT, std::to_string(std::uint64_t{2} << 30), "8"}, pid);
  ASSERT_NE(output, nullptr);
  std::vector<std::string> lines;
  char line[256];
  while (std::fgets(line, sizeof line, output) != nullptr) lines.emplace_back(line);
  std::fclose(output);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(lines, std::vector<std::string>(8, "hello\n"));
}

TEST(FetchUrl, TwoCallsRunAtOnce) {
  std::mutex mutex;
  std::condition_variable arrived;
  int waiting = 0;
  LocalHttpServer both([&](httplib::Server& s) {
    s.Get(R"(/meet/(\w+))", [&](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex);
      ++waiting;
      arrived.notify_all();
      // Each answer waits for the other request: they only finish if both are in flight.
      if (!arrived.wait_for(lock, std::chrono::seconds(10), [&] { return waiting >= 2; })) res.status = 500;
      res.set_content(std::string(req.matches[1]), "text/plain");
    });
  });
  auto first = std::async(std::launch::async, [&] { return fetch_url(*shared_state(), both.url("/meet/one")); });
  auto second = std::async(std::launch::async, [&] { return fetch_url(*shared_state(), both.url("/meet/two")); });
  EXPECT_EQ(body_of(first.get()), "one");
  EXPECT_EQ(body_of(second.get()), "two");
}

TEST(HttpClient, SequentialCallsReuseTheirConnection) {
  std::mutex mutex;
  std::set<int> client_ports;
  LocalHttpServer counting([&](httplib::Server& s) {
    s.Get("/n", [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      client_ports.insert(req.remote_port);
      res.set_content("n", "text/plain");
    });
  });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(body_of(fetch_url(*shared_state(), counting.url("/n"))), "n");
  EXPECT_EQ(client_ports.size(), 1u);
}

TEST(HttpClient, UpperCaseHttpProxyIsHonoured) {
  RawServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nvia proxy!");
  ::unsetenv("http_proxy");
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  ::setenv("HTTP_PROXY", proxy.url("").c_str(), 1);
  auto client = HttpClient::build();
  ::unsetenv("HTTP_PROXY");
  ASSERT_TRUE(client.ok());
  const AppState state{client.value()};
  EXPECT_EQ(body_of(fetch_url(state, "http://cdn.example.invalid/tpr/data")), "via proxy!");
  ASSERT_EQ(proxy.heads().size(), 1u);
  EXPECT_TRUE(proxy.heads()[0].starts_with("GET http://cdn.example.invalid/tpr/data HTTP/1.1\r\n")) << proxy.heads()[0];
}

// The proxy variables of one case, set until it ends; every other one is unset.
class ProxyVariables {
 public:
  explicit ProxyVariables(const std::map<std::string, std::string>& set) {
    for (const char* name : all) ::unsetenv(name);
    for (const auto& [name, value] : set) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ProxyVariables() {
    for (const char* name : all) ::unsetenv(name);
  }

 private:
  static constexpr const char* all[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                        "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
};

std::string request_line(const std::string& head) { return head.substr(0, head.find("\r\n")); }

TEST(HttpClient, EachProxyVariableServesItsOwnSchemeOnEveryHop) {
  const std::string refused_https = "https://127.0.0.1:" + std::to_string(refused_port()) + "/file";
  // Both proxies answer alike: a tunnel is refused, and the plain requests by their URL.
  const std::map<std::string, std::string> proxied = {
      {"GET http://origin.example.invalid/to-https HTTP/1.1",
       "HTTP/1.1 302 Found\r\nLocation: https://secure.example.invalid/file\r\nContent-Length: 0\r\n\r\n"},
      {"GET http://origin.example.invalid/to-local-https HTTP/1.1",
       "HTTP/1.1 302 Found\r\nLocation: " + refused_https + "\r\nContent-Length: 0\r\n\r\n"},
      {"GET http://cdn.example.invalid/data HTTP/1.1", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nvia proxy!"},
  };
  const auto proxy_answer = [&](const std::string& head) -> std::string {
    if (head.starts_with("CONNECT ")) return "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
    const auto found = proxied.find(request_line(head));
    return found != proxied.end() ? found->second : "HTTP/1.1 500 Unknown\r\nContent-Length: 0\r\n\r\n";
  };
  const RawServer::Answer direct_answer = [](const std::string&) -> std::string {
    return "HTTP/1.1 302 Found\r\nLocation: http://cdn.example.invalid/data\r\nContent-Length: 0\r\n\r\n";
  };
  const struct {
    const char* name;
    bool https_proxy;
    const char* no_proxy;  // nullptr: unset
    std::string url;       // "DIRECT": a server on 127.0.0.1 that redirects to the CDN
    std::string expected;
    std::vector<std::string> http_proxy_saw, https_proxy_saw;
  } cases[] = {
      {"the https hop goes through HTTPS_PROXY",
       true,
       nullptr,
       "http://origin.example.invalid/to-https",
       "(error: error sending request for url (https://secure.example.invalid/file))",
       {"GET http://origin.example.invalid/to-https HTTP/1.1"},
       {"CONNECT secure.example.invalid:443 HTTP/1.1"}},
      {"without HTTPS_PROXY the https hop goes direct",
       false,
       nullptr,
       "http://origin.example.invalid/to-local-https",
       "(error: error sending request for url (" + refused_https + "))",
       {"GET http://origin.example.invalid/to-local-https HTTP/1.1"},
       {}},
      {"NO_PROXY keeps the https hop direct",
       true,
       "127.0.0.1",
       "http://origin.example.invalid/to-local-https",
       "(error: error sending request for url (" + refused_https + "))",
       {"GET http://origin.example.invalid/to-local-https HTTP/1.1"},
       {}},
      {"NO_PROXY keeps the first hop direct, the next one is proxied",
       true,
       "127.0.0.1",
       "DIRECT",
       "via proxy!",
       {"GET http://cdn.example.invalid/data HTTP/1.1"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer http_proxy(proxy_answer), https_proxy(proxy_answer), direct(direct_answer);
    std::map<std::string, std::string> variables = {{"HTTP_PROXY", http_proxy.url("")}};
    if (c.https_proxy) variables["HTTPS_PROXY"] = https_proxy.url("");
    if (c.no_proxy != nullptr) variables["NO_PROXY"] = c.no_proxy;
    ProxyVariables proxies(variables);
    const AppState state{HttpClient::build().value()};
    EXPECT_EQ(body_of(fetch_url(state, c.url == "DIRECT" ? direct.url("/start") : c.url)), c.expected);
    const auto lines = [](std::vector<std::string> heads) {
      for (auto& head : heads) head = request_line(head);
      return heads;
    };
    EXPECT_EQ(lines(http_proxy.heads()), c.http_proxy_saw);
    EXPECT_EQ(lines(https_proxy.heads()), c.https_proxy_saw);
  }
}

}  // namespace
}  // namespace quillfern
