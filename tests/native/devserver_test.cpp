// The dev server binary as tests and the page use it: started, read, stopped.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "local_servers.h"
#include "sanitizer.h"
#include "spawned_process.h"

namespace {

class DevServer {
 public:
  explicit DevServer(std::vector<std::string> args) {
    args.insert(args.begin(), QUILLFERN_DEVSERVER);
    FILE* stdout_of_server = quillfern::testing_process::spawn_reading_stdout(std::move(args), pid_);
    if (stdout_of_server == nullptr) return;
    char line[256] = {};
    if (std::fgets(line, sizeof line, stdout_of_server) != nullptr) first_line_ = line;
    std::fclose(stdout_of_server);
    const auto colon = first_line_.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(first_line_.c_str() + colon + 1);
  }
  ~DevServer() {
    if (pid_ > 0) stop();
  }
  // Stops the server as a terminal would and answers its exit code.
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Bounds the server's address space from now on, as a machine that does not overcommit would.
  bool bound_address_space(rlim_t bytes) const {
    const rlimit bound{bytes, bytes};
    return ::prlimit(pid_, RLIMIT_AS, &bound, nullptr) == 0;
  }
  const std::string& first_line() const { return first_line_; }
  httplib::Client client() const { return httplib::Client("127.0.0.1", port_); }

 private:
  pid_t pid_ = 0;
  std::string first_line_;
  int port_ = 0;
};

// The page sends the name through encodeURIComponent.
std::string encode_name(const std::string& name) {
  std::string out;
  for (const char c : name) out += c == ':' ? "%3A" : c == '|' ? "%7C" : std::string(1, c);
  return out;
}

httplib::Result call(httplib::Client& client, const std::string& name, const nlohmann::json& args) {
  return client.Post("/ipc/" + encode_name(name), {{"Accept", "application/json"}}, args.dump(),
                     "text/plain;charset=UTF-8");
}

TEST(DevServer, AnnouncesItsPortAndStandsInForTheDialogs) {
  DevServer server({"--port", "0", "--pick-folder", "/tmp/chosen"});
  ASSERT_TRUE(server.first_line().starts_with("listening on http://127.0.0.1:")) << server.first_line();
  auto client = server.client();

  EXPECT_EQ(call(client, "plugin:dialog|open", {{"options", {{"directory", true}}}})->body, "\"/tmp/chosen\"");
  ASSERT_EQ(client.Post("/__test/pick-folder", "null", "application/json")->status, 200);
  EXPECT_EQ(call(client, "plugin:dialog|open", nlohmann::json::object())->body, "null");
  ASSERT_EQ(client.Post("/__test/pick-folder", "\"/srv/dl\"", "application/json")->status, 200);
  EXPECT_EQ(call(client, "plugin:dialog|open", nlohmann::json::object())->body, "\"/srv/dl\"");

  EXPECT_EQ(call(client, "plugin:dialog|message", {{"message", "Please select a download folder first"}})->body,
            "null");
  EXPECT_EQ(call(client, "plugin:dialog|message", {{"message", "second"}})->body, "null");
  EXPECT_EQ(client.Get("/__test/alerts")->body, R"(["Please select a download folder first","second"])");
  EXPECT_EQ(client.Delete("/__test/alerts")->status, 200);
  EXPECT_EQ(client.Get("/__test/alerts")->body, "[]");

  auto missing = call(client, "fetch_urls", nlohmann::json::object());
  EXPECT_EQ(missing->status, 400);
  EXPECT_EQ(missing->body, "\"Command fetch_urls not found\"");
  EXPECT_EQ(missing->get_header_value("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(server.stop(), 0);
}

TEST(DevServer, ABodyTooLargeToHoldAnswersTheClientsTextAndTheServerLivesOn) {
#ifdef QUILLFERN_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit in a bounded address space";
#endif
  // 300 MiB, made as it is sent: as JSON text in a batch's frame it needs four times that.
  constexpr size_t body_size = size_t{300} << 20;
  quillfern::testing_servers::LocalHttpServer origin([](httplib::Server& s) {
    s.Get("/large", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body_size, "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 static const std::string zeros(1 << 20, '\0');
                                 return sink.write(zeros.data(), std::min({length, zeros.size(), body_size - offset}));
                               });
    });
    s.Get("/small", [](const httplib::Request&, httplib::Response& res) { res.set_content("small", "text/plain"); });
  });
  DevServer server({"--port", "0"});
  ASSERT_TRUE(server.bound_address_space(rlim_t{1} << 30));
  auto client = server.client();
  client.set_read_timeout(60);
  const nlohmann::json batch = {
      {"width", 1}, {"calls", {{{"name", "fetch_url"}, {"args", {{"url", origin.url("/large")}}}, {"bytes", false}}}}};
  const auto answered = client.Put("/ipc-batch", batch.dump(), "application/json");
  ASSERT_TRUE(answered);
  EXPECT_NE(answered->body.find("error decoding response body"), std::string::npos) << answered->body.substr(0, 80);
  EXPECT_EQ(answered->body.find("bad_alloc"), std::string::npos);
  // The server lives on, and answers the next call.
  EXPECT_EQ(call(client, "fetch_url", {{"url", origin.url("/small")}})->body, "[115,109,97,108,108]");
}

TEST(DevServer, RefusesABadCommandLine) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--port"}, {"--port", "x"}, {"--colour", "1"}}) {
    DevServer server(args);
    EXPECT_EQ(server.first_line(), "");
    EXPECT_EQ(server.stop(), 2);
  }
}

}  // namespace
