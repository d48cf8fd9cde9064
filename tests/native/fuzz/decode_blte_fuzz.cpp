// libFuzzer target: any input must decode or fail with a text, never crash or read out of bounds.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "container/blte.h"

namespace {

// Counts the output and keeps none of it, so that inputs that inflate far stay cheap.
class CountingDiscard final : public quillfern::ByteSink {
 public:
  std::span<std::uint8_t> room(std::size_t) override { return room_; }
  quillfern::Outcome<std::monostate> commit(std::size_t count) override {
    if (count > sizeof room_) std::abort();
    total += count;
    return std::monostate{};
  }
  std::uint64_t total = 0;

 private:
  std::uint8_t room_[64 * 1024];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CountingDiscard out;
  const auto result = quillfern::decode_blte(std::span(data, size), out);
  if (result.ok() && result.value().encrypted_chunks > result.value().chunks) std::abort();
  if (result.ok() && result.value().size != out.total) std::abort();
  if (!result.ok() && result.error().empty()) std::abort();
  return 0;
}
