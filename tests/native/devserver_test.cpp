// The dev server binary as tests and the page use it: started, read, stopped.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

TEST(DevServer, RefusesABadCommandLine) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--port"}, {"--port", "x"}, {"--colour", "1"}}) {
    DevServer server(args);
    EXPECT_EQ(server.first_line(), "");
    EXPECT_EQ(server.stop(), 2);
  }
}

}  // namespace
