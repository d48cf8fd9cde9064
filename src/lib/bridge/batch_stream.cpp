#include "bridge/batch_stream.h"

#include <algorithm>
#include <utility>

namespace quillfern {
namespace {

// Answers ready together leave in one chunk; a payload larger than this goes out on its own,
// in pieces of it, without another copy.
constexpr std::size_t piece = 1 << 20;

bool write_bytes(httplib::DataSink& sink, const Bytes& bytes) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    const std::size_t length = std::min(piece, bytes.size() - at);
    if (!sink.write(reinterpret_cast<const char*>(bytes.data()) + at, length)) return false;
  }
  return true;
}

}  // namespace

BatchStream::BatchStream(std::size_t calls, std::size_t width, StartBatchedCall start)
    : calls_(calls), width_(width), start_(std::move(start)) {}

bool BatchStream::pump(httplib::DataSink& sink) {
  if (calls_ == 0) {
    sink.done();
    return true;
  }
  // Calls start on this thread only; an answer given at once just joins the queue.
  while (started_ < calls_ && started_ - written_ < width_) {
    start_(started_++, [answers = answers_](AnswerFrame frame) {
      {
        std::lock_guard lock(answers->mutex);
        answers->ready.push_back(std::move(frame));
      }
      answers->arrived.notify_one();
    });
  }
  std::deque<AnswerFrame> ready;
  {
    std::unique_lock lock(answers_->mutex);
    answers_->arrived.wait(lock, [&] { return !answers_->ready.empty(); });
    ready.swap(answers_->ready);
  }
  written_ += ready.size();
  std::string chunk;
  for (AnswerFrame& frame : ready) {
    chunk += frame.head_and_text;
    if (frame.bytes.size() < piece) {
      chunk.append(reinterpret_cast<const char*>(frame.bytes.data()), frame.bytes.size());
      continue;
    }
    if (!sink.write(chunk.data(), chunk.size()) || !write_bytes(sink, frame.bytes)) return false;
    chunk.clear();
  }
  if (!chunk.empty() && !sink.write(chunk.data(), chunk.size())) return false;
  if (written_ == calls_) sink.done();
  return true;
}

}  // namespace quillfern
