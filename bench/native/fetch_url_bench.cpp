// fetch_url of a 64 MB body over loopback, with and without encoding the result, and sent in
// chunks without a length, side by side with the curl command line fetching the same URL into
// /dev/null.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include "http/app_state.h"
#include "http/fetch_commands.h"
#include "local_servers.h"
#include "protocol/byte_array_json.h"

extern char** environ;

namespace {

using namespace quillfern;

// A 64 MiB body, which the server hands out at most 1 MiB per write.
constexpr std::size_t total = 64 << 20;
constexpr std::size_t piece = 1 << 20;

const std::string& body() {
  static const std::string b = [] {
    std::string out(total, '\0');
    // Each byte comes from its index by a multiply and a shift, so the body varies without a
    // random generator.
    for (std::size_t i = 0; i < total; ++i) out[i] = static_cast<char>(i * 2654435761u >> 13);
    return out;
  }();
  return b;
}

testing_servers::LocalHttpServer& server() {
  body();  // made before any timing starts
  static testing_servers::LocalHttpServer s([](httplib::Server& srv) {
    srv.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      // With a known length, httplib sends a Content-Length and calls the provider again at each
      // new offset; each call writes at most piece bytes.
      res.set_content_provider(total, "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body().data() + offset, std::min(length, piece));
                               });
    });
    srv.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      // Without a length, the provider alone ends the body by calling done once offset reaches
      // total; the last write is trimmed to what remains.
      res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= total) {
          sink.done();
          return true;
        }
        return sink.write(body().data() + offset, std::min(total - offset, piece));
      });
    });
  });
  return s;
}

const AppState& app() {
  // Built once; if the state cannot be made, value() throws on the first call.
  static const std::shared_ptr<const AppState> state = make_app_state().value();
  return *state;
}

// Encoded as the bridge sends it: the length, then the text piece by piece.
void BM_FetchUrlAndEncodeJson(benchmark::State& state) {
  const std::string url = server().url("/big");
  for (auto _ : state) {
    // A reply holding Bytes is a fetched body; anything else, or a body of the wrong size, fails
    // the run.
    const CommandReply reply = fetch_url(app(), url);
    if (!std::holds_alternative<Bytes>(reply) || std::get<Bytes>(reply).size() != total)
      state.SkipWithError("fetch failed");
    const Bytes& bytes = std::get<Bytes>(reply);
    // The length is computed first, then the text is produced piece by piece, as the bridge sends
    // it.
    benchmark::DoNotOptimize(json_array_size(bytes));
    JsonArrayWriter writer(bytes);
    while (!writer.done()) benchmark::DoNotOptimize(writer.next().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

// Shared by the raw runs; path picks the endpoint with or without a length.
void fetch_raw(benchmark::State& state, const char* path) {
  const std::string url = server().url(path);
  for (auto _ : state) {
    const CommandReply reply = fetch_url(app(), url);
    if (!std::holds_alternative<Bytes>(reply) || std::get<Bytes>(reply).size() != total)
      state.SkipWithError("fetch failed");
    benchmark::DoNotOptimize(std::get<Bytes>(reply).data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

void BM_FetchUrlRaw(benchmark::State& state) { fetch_raw(state, "/big"); }

// No Content-Length: the body's room is reserved at the size limit and filled as it comes.
void BM_FetchUrlChunked(benchmark::State& state) { fetch_raw(state, "/chunked"); }

void BM_CurlCommandLine(benchmark::State& state) {
  const std::string url = server().url("/big");
  for (auto _ : state) {
    const char* argv[] = {"curl", "-s", "-o", "/dev/null", url.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawnp looks curl up on PATH and passes this process's environment along.
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("cannot start curl");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A curl that fails to fetch exits nonzero, which marks the run as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

// Real time, because the work runs on server threads and in a child process, which the benchmark
// thread's CPU time would not count.
BENCHMARK(BM_CurlCommandLine)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_FetchUrlRaw)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_FetchUrlChunked)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_FetchUrlAndEncodeJson)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace
