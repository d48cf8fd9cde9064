// libFuzzer target: any input must decode or fail with a text, never crash or read out of bounds.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "container/blte.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = quillfern::decode_blte(std::span(data, size));
  if (result.ok() && result.value().encrypted_chunks > result.value().chunks) std::abort();
  if (!result.ok() && result.error().empty()) std::abort();
  return 0;
}
