#pragma once

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/bytes.h"
#include "bridge/shared_lanes.h"

namespace quillfern {

// One batched call's answer, ready to send: its frame head with a text payload, or with bytes.
struct AnswerFrame {
  std::string head_and_text;
  Bytes bytes;
};

using AnswerSink = std::function<void(AnswerFrame)>;
// Starts call `index`; `answer` is called exactly once, at once or later from any thread.
using StartBatchedCall = std::function<void(std::size_t index, AnswerSink answer)>;

// The body of a batch answer: starts the calls in order, each as soon as `lanes` has a place for
// this `part` (a running call answered), and writes the answers in the order they finish.
class BatchStream {
 public:
  BatchStream(std::size_t calls, std::shared_ptr<SharedLanes> lanes, std::size_t part, StartBatchedCall start);

  // Waits for answers and writes them, ending the body after the last. False when the page has
  // gone: no further call starts.
  bool pump(httplib::DataSink& sink);
  // The answer is over, sent or not: no call starts after this returns, so what started them
  // may go.
  void close();

 private:
  struct Calls;
  std::shared_ptr<Calls> calls_;
};

}  // namespace quillfern
