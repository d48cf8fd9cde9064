/*
 * Tests routing of the four named commands. Each call goes through a helper that wraps a promise
 * in the invocation's reply callback, hands it to a router with a shared app state and thread
 * pool, and blocks on the answer. Cases cover argument-decoding error texts, names that are
 * declined, commands or reply channels that throw on a worker, and the JSON text of each reply
 * kind. A custom command table passed to route_command supplies the throwing commands.
 */
#include "bridge/command_router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <new>
#include <system_error>

#include "temp_folder.h"

namespace quillfern {
namespace {

using nlohmann::json;

using Router = bool (*)(Invocation, std::shared_ptr<const AppState>, GrowingThreadPool&);

// Routes one call and waits for its answer; nullopt when the router did not take it.
std::optional<CommandReply> call(const std::string& name, CommandPayload payload, Router router = command_router) {
  // One pool and one app state are shared by every call in the process, so workers left alive by
  // earlier tests serve later ones.
  static GrowingThreadPool runtime(4);
  static const std::shared_ptr<const AppState> state = make_app_state().value();
  // A promise cannot be copied, so holding it by shared pointer keeps the callback lambda
  // copyable.
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto answer = promise->get_future();
  // The answer is awaited only when the router accepted the call; a declined name returns at once
  // instead of blocking on get.
  if (!router(Invocation{name, std::move(payload), [promise](CommandReply r) { promise->set_value(std::move(r)); }},
              state, runtime)) {
    return std::nullopt;
  }
  return answer.get();
}

TEST(CommandRouter, ArgumentErrors) {
  const auto args = [](const char* key, const char* command) {
    return "invalid args `" + std::string(key) + "` for command `" + command + "`: ";
  };
  // Each error is the key-and-command prefix followed by the decoder's text. Keys are
  // case-sensitive ("URL", "savepath"). Integers are accepted for f64 fields, but a float is
  // refused for u8 even when whole (2.0). Past decoding, unknown keys are ignored, and the
  // command's own error texts come back without a request being made.
  const struct {
    const char* command;
    json payload;
    std::string error;
  } cases[] = {
      {"fetch_url", json::object(), args("url", "fetch_url") + "command fetch_url missing required key url"},
      {"fetch_url", json::array(), args("url", "fetch_url") + "command fetch_url missing required key url"},
      {"fetch_url", {{"url", 5}}, args("url", "fetch_url") + "invalid type: integer `5`, expected a string"},
      {"fetch_url", {{"url", nullptr}}, args("url", "fetch_url") + "invalid type: null, expected a string"},
      {"fetch_url", {{"URL", "http://x/"}}, args("url", "fetch_url") + "command fetch_url missing required key url"},
      {"fetch_range",
       {{"url", "u"}, {"offset", "abc"}},
       args("offset", "fetch_range") + "invalid type: string \"abc\", expected f64"},
      {"fetch_range",
       {{"url", "u"}, {"offset", nullptr}, {"size", 1}},
       args("offset", "fetch_range") + "invalid type: null, expected f64"},
      {"fetch_range",
       {{"url", "u"}, {"offset", 1}, {"size", true}},
       args("size", "fetch_range") + "invalid type: boolean `true`, expected f64"},
      {"download_and_save", json::object(),
       args("urls", "download_and_save") + "command download_and_save missing required key urls"},
      {"download_and_save",
       {{"urls", "u"}},
       args("urls", "download_and_save") + "invalid type: string \"u\", expected a sequence"},
      {"download_and_save",
       {{"urls", json::array({"a", 1})}},
       args("urls", "download_and_save") + "invalid type: integer `1`, expected a string"},
      {"download_and_save",
       {{"urls", json::array()}, {"offset", 0}, {"size", 0}, {"savepath", "/x"}},
       args("savePath", "download_and_save") + "command download_and_save missing required key savePath"},
      {"save_file", json::object(), args("path", "save_file") + "command save_file missing required key path"},
      {"save_file", {{"path", "/x"}}, args("data", "save_file") + "command save_file missing required key data"},
      {"save_file",
       {{"path", "/x"}, {"data", json::array({1, 256})}},
       args("data", "save_file") + "invalid value: integer `256`, expected u8"},
      {"save_file",
       {{"path", "/x"}, {"data", json::array({-1})}},
       args("data", "save_file") + "invalid value: integer `-1`, expected u8"},
      {"save_file",
       {{"path", "/x"}, {"data", json::array({1.5})}},
       args("data", "save_file") + "invalid type: floating point `1.5`, expected u8"},
      {"save_file",
       {{"path", "/x"}, {"data", json::array({2.0})}},
       args("data", "save_file") + "invalid type: floating point `2.0`, expected u8"},
      {"save_file",
       {{"path", "/x"}, {"data", "abc"}},
       args("data", "save_file") + "invalid type: string \"abc\", expected a sequence"},
      // Past decoding: the command's own texts, no request made.
      {"fetch_range", {{"url", ""}, {"offset", 1.5}, {"size", 1}}, "builder error"},
      {"fetch_url", {{"state", 1}, {"url", ""}, {"extra", "ignored"}}, "builder error"},
      {"download_and_save",
       {{"urls", json::array()}, {"offset", 0}, {"size", 0}, {"savePath", "rel"}},
       "No URLs provided"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    const auto reply = call(c.command, c.payload);
    ASSERT_TRUE(reply.has_value());
    // Every case, including those past decoding, must answer with an error rather than a value.
    ASSERT_TRUE(std::holds_alternative<CommandError>(*reply));
    EXPECT_EQ(std::get<CommandError>(*reply).text, c.error);
  }
}

// A raw byte payload has no keys, so decoding fails at the command's first key, path.
TEST(CommandRouter, BytesPayloadIsRefusedForTheFirstKey) {
  const auto reply = call("save_file", Bytes{1, 2});
  ASSERT_TRUE(reply && std::holds_alternative<CommandError>(*reply));
  EXPECT_EQ(std::get<CommandError>(*reply).text,
            "invalid args `path` for command `save_file`: command save_file expected a value for key path but the "
            "IPC call used a bytes payload");
}

TEST(CommandRouter, OnlyTheFourNamesAreTaken) {
  // Names must match exactly: case, a trailing space and a plugin-style name are all declined.
  for (const char* name : {"Fetch_url", "fetch_URL", "fetch", "", "save_file ", "plugin:dialog|open"}) {
    EXPECT_FALSE(call(name, json::object()).has_value()) << name;
  }
  EXPECT_EQ(command_not_found("Fetch_url"), "Command Fetch_url not found");
  testing_files::TempFolder dir;
  // A valid save with an extra key succeeds, and its empty reply encodes as null.
  const auto saved = call("save_file", json{{"path", dir.path("f")}, {"data", json::array({1})}, {"state", "x"}});
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(reply_json(*saved), "null");
}

// Commands that fail as the real ones can deep inside: no memory, no random device.
constexpr Command throwing[] = {
    {"out_of_memory", [](const AppState&, CommandArgs&) -> CommandReply { throw std::bad_alloc(); }},
    {"no_random_device",
     [](const AppState&, CommandArgs&) -> CommandReply {
       // The expected reply joins this text with the error code's message after a colon and space.
       throw std::system_error(std::make_error_code(std::errc::no_such_device), "random_device could not be read");
     }},
    {"answers", [](const AppState&, CommandArgs&) -> CommandReply { return ByteCount{7}; }},
};

// Has the same signature as a Router, so the call helper can route through the throwing table.
bool route_throwing(Invocation invocation, std::shared_ptr<const AppState> state, GrowingThreadPool& runtime) {
  return route_command(std::move(invocation), std::move(state), runtime, throwing);
}

// A bad_alloc becomes the fixed text "error decoding response body", and other exceptions become
// their what() text. The repeat proves a throw does not disable later calls.
TEST(CommandRouter, AThrowingTaskAnswersWithItsText) {
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"out_of_memory", "\"error decoding response body\""},
      {"no_random_device", "\"random_device could not be read: No such device\""},
      {"out_of_memory", "\"error decoding response body\""},
      {"answers", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = call(c.name, json::object(), route_throwing);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply_json(*reply), c.expected);
  }
  // The pool's workers live on for the real commands.
  EXPECT_EQ(reply_json(*call("fetch_url", json::object())),
            "\"invalid args `url` for command `fetch_url`: command fetch_url missing required key url\"");
}

TEST(CommandRouter, AReplyThatThrowsWhileItIsEncodedAnswersWithItsText) {
  // A private pool here, so the throwing channel cannot disturb the shared one.
  GrowingThreadPool runtime(2);
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto answer = promise->get_future();
  // Throws for any reply but an error, so the value 7 fails to deliver. The router must then send
  // an error reply through the same channel.
  auto channel = [promise](CommandReply r) {
    // As a batch's frame does: the answer's JSON text is made before it is handed on.
    if (!std::holds_alternative<CommandError>(r)) throw std::bad_alloc();
    promise->set_value(std::move(r));
  };
  ASSERT_TRUE(route_throwing(Invocation{"answers", json::object(), channel}, make_app_state().value(), runtime));
  // The ten-second bound makes a lost reply fail the test instead of hanging it.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reply_json(answer.get()), "\"error decoding response body\"");
}

// With a single worker and a channel that always throws, the worker must survive the failed
// delivery and its failed error reply to serve the second call.
TEST(CommandRouter, AReplyThatThrowsAgainLeavesTheWorkerAlive) {
  GrowingThreadPool runtime(1);
  auto attempts = std::make_shared<std::atomic<int>>(0);
  auto channel = [attempts](CommandReply) {
    ++*attempts;
    throw std::bad_alloc();
  };
  const auto state = make_app_state().value();
  ASSERT_TRUE(route_throwing(Invocation{"answers", json::object(), channel}, state, runtime));
  // An exception let out of a worker would have ended the process; the one worker answers the
  // next call once it is done with the first.
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto answer = promise->get_future();
  ASSERT_TRUE(route_throwing(
      Invocation{"answers", json::object(), [promise](CommandReply r) { promise->set_value(std::move(r)); }}, state,
      runtime));
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reply_json(answer.get()), "7");
  // Two attempts are the value reply and the error reply that followed it; neither escaped the
  // worker.
  EXPECT_EQ(*attempts, 2);
}

// Bytes encode as a JSON array of numbers and ByteCount covers the full 64-bit range as an exact
// integer. Nothing encodes as null, and an error is a JSON string with quotes and newlines
// escaped.
TEST(CommandRouter, ReplyEncodings) {
  EXPECT_EQ(reply_json(Bytes{}), "[]");
  EXPECT_EQ(reply_json(Bytes{0, 10, 255}), "[0,10,255]");
  EXPECT_EQ(reply_json(ByteCount{0}), "0");
  EXPECT_EQ(reply_json(ByteCount{18446744073709551615ull}), "18446744073709551615");
  EXPECT_EQ(reply_json(Nothing{}), "null");
  EXPECT_EQ(reply_json(CommandError{"say \"no\"\n"}), "\"say \\\"no\\\"\\n\"");
}

}  // namespace
}  // namespace quillfern
