#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/bytes.h"

namespace quillfern {

// One batched call's answer, ready to send: its frame head with a text payload, or with bytes.
struct AnswerFrame {
  std::string head_and_text;
  Bytes bytes;
};

using AnswerSink = std::function<void(AnswerFrame)>;
// Starts call `index`; `answer` is called exactly once, at once or later from any thread.
using StartBatchedCall = std::function<void(std::size_t index, AnswerSink answer)>;

// The body of a batch answer: starts the calls in order, at most `width` running, and writes each
// answer as soon as it is ready, in the order they finish.
class BatchStream {
 public:
  BatchStream(std::size_t calls, std::size_t width, StartBatchedCall start);

  // Starts calls while fewer than `width` run, waits for an answer, writes every answer ready,
  // and ends the body after the last. False when the page has gone: no further call starts.
  bool pump(httplib::DataSink& sink);

 private:
  struct Answers {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<AnswerFrame> ready;
  };

  const std::size_t calls_;
  const std::size_t width_;
  StartBatchedCall start_;
  std::shared_ptr<Answers> answers_ = std::make_shared<Answers>();
  std::size_t started_ = 0;
  std::size_t written_ = 0;
};

}  // namespace quillfern
