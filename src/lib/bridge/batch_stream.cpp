#include "bridge/batch_stream.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace quillfern {
namespace {

// Answers ready together leave in one chunk; a payload larger than this goes out on its own,
// in pieces of it, without another copy.
constexpr std::size_t piece = 1 << 20;
// How long the first answer of a chunk waits for others: thousands of small answers a second
// would each cost the web view's network and page processes a message of their own.
constexpr std::chrono::milliseconds gather{2};

bool write_bytes(httplib::DataSink& sink, const Bytes& bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t length = std::min(piece, bytes.size() - at);
    if (!sink.write(reinterpret_cast<const char*>(bytes.data()) + at, length)) return false;
  }
  return true;
}

}  // namespace

struct BatchStream::Calls : std::enable_shared_from_this<Calls> {
  Calls(std::size_t count, std::shared_ptr<SharedLanes> lanes, std::size_t part, StartBatchedCall start)
      : count(count), lanes(std::move(lanes)), part(part), start(std::move(start)) {}

  const std::size_t count;
  const std::shared_ptr<SharedLanes> lanes;
  const std::size_t part;
  const StartBatchedCall start;
  std::mutex mutex;
  std::condition_variable arrived;
  std::condition_variable started_one;
  std::deque<AnswerFrame> ready;
  std::size_t started = 0;
  std::size_t written = 0;
  bool starting = false;  // one thread starts calls at a time; answers given at once only queue
  bool abandoned = false;
  bool part_over = false;  // the lanes know that this part starts no further call

  void wait_for_lanes() {
    lanes->wait(part, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->start_more();
    });
  }

  // Starts calls while the lanes have a place for them. A call that answers at once frees its
  // place for this same loop, so a long run of such calls never deepens the stack.
  void start_more() {
    for (;;) {
      std::size_t index;
      {
        std::lock_guard lock(mutex);
        if (starting || part_over) return;
        if (abandoned || started == count) {
          part_over = true;
          break;
        }
        if (!lanes->take(part)) return;
        starting = true;
        index = started++;
      }
      start(index, [self = shared_from_this()](AnswerFrame frame) { self->answered(std::move(frame)); });
      {
        std::lock_guard lock(mutex);
        starting = false;
      }
      started_one.notify_all();
    }
    lanes->part_over(part);
  }

  void close() {
    {
      std::unique_lock lock(mutex);
      abandoned = true;
      started_one.wait(lock, [&] { return !starting; });
    }
    start_more();
  }

  void answered(AnswerFrame frame) {
    bool wake = false;
    {
      std::lock_guard lock(mutex);
      // The pump waits for a first answer, or gathers more until the last one comes.
      wake = ready.empty() || written + ready.size() + 1 == count;
      ready.push_back(std::move(frame));
    }
    if (wake) arrived.notify_one();
    lanes->give_back();
  }
};

BatchStream::BatchStream(std::size_t calls, std::shared_ptr<SharedLanes> lanes, std::size_t part,
                         StartBatchedCall start)
    : calls_(std::make_shared<Calls>(calls, std::move(lanes), part, std::move(start))) {
  calls_->wait_for_lanes();
}

void BatchStream::close() { calls_->close(); }

bool BatchStream::pump(httplib::DataSink& sink) {
  Calls& calls = *calls_;
  calls.start_more();
  std::deque<AnswerFrame> ready;
  {
    std::unique_lock lock(calls.mutex);
    if (calls.written == calls.count) {
      sink.done();
      return true;
    }
    calls.arrived.wait(lock, [&] { return !calls.ready.empty(); });
    calls.arrived.wait_for(lock, gather, [&] { return calls.written + calls.ready.size() == calls.count; });
    ready.swap(calls.ready);
    calls.written += ready.size();
  }
  std::string chunk;
  const auto give_up = [&] {
    close();
    return false;
  };
  for (AnswerFrame& frame : ready) {
    chunk += frame.head_and_text;
    if (frame.bytes.size() < piece) {
      chunk.append(reinterpret_cast<const char*>(frame.bytes.data()), frame.bytes.size());
      continue;
    }
    if (!sink.write(chunk.data(), chunk.size()) || !write_bytes(sink, frame.bytes)) return give_up();
    chunk.clear();
  }
  if (!chunk.empty() && !sink.write(chunk.data(), chunk.size())) return give_up();
  std::lock_guard lock(calls.mutex);
  if (calls.written == calls.count) sink.done();
  return true;
}

}  // namespace quillfern
