// Several fetches at once of answers of unknown length, in a process whose address space is
// bounded, as on a machine that does not overcommit memory. Usage: fetch_under_limit BYTES CALLS
// Prints one line per call: the body, or the error text.

#include <sys/resource.h>

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/app_state.h"
#include "http/fetch_commands.h"
#include "local_servers.h"

int main(int argc, char** argv) {
  using namespace quillfern;
  if (argc != 3) return 2;
  const rlim_t limit = std::stoull(argv[1]);
  const int calls = std::stoi(argv[2]);

  // Each answer is held open midway until every call has begun its body.
  std::mutex mutex;
  std::condition_variable begun;
  int bodies_begun = 0;
  testing_servers::LocalHttpServer server([&](httplib::Server& s) {
    s.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("hel", 3);
        if (offset == 3) {
          std::unique_lock lock(mutex);
          ++bodies_begun;
          begun.notify_all();
          begun.wait_for(lock, std::chrono::seconds(10), [&] { return bodies_begun >= calls; });
          return sink.write("lo", 2);
        }
        sink.done();
        return true;
      });
    });
  });
  const auto state = make_app_state().value();

  const rlimit bound{limit, limit};
  if (::setrlimit(RLIMIT_AS, &bound) != 0) return 3;
  std::vector<CommandReply> replies(static_cast<size_t>(calls));
  std::vector<std::thread> threads;
  for (auto& reply : replies) threads.emplace_back([&] { reply = fetch_url(*state, server.url("/chunked")); });
  for (auto& thread : threads) thread.join();

  for (const auto& reply : replies) {
    if (const auto* bytes = std::get_if<Bytes>(&reply)) {
      std::cout << std::string(bytes->begin(), bytes->end()) << "\n";
    } else {
      std::cout << reply_json(reply) << "\n";
    }
  }
  return 0;
}
