// Throughput of byte results written as JSON array text.

#include <benchmark/benchmark.h>

#include <random>

#include "byte_array_json.h"
#include "bytes.h"

namespace {

using namespace quillfern;

const Bytes& body() {
  static const Bytes b = [] {
    Bytes out(64 << 20);
    std::mt19937 random(3);
    for (auto& v : out) v = static_cast<std::uint8_t>(random());
    return out;
  }();
  return b;
}

void BM_EncodeJsonArray(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = encode_json_array(body());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}

// The bridge's streamed form: the length first, then the text piece by piece into one buffer.
void BM_StreamJsonArray(benchmark::State& state) {
  std::vector<char> buffer((1 << 16) * 4 + 2);
  for (auto _ : state) {
    std::size_t length = json_array_size(body());
    for (std::size_t at = 0; at < body().size(); at += 1 << 16) {
      const std::size_t n = std::min<std::size_t>(1 << 16, body().size() - at);
      char* end = write_json_array_values(std::span(body()).subspan(at, n), buffer.data());
      benchmark::DoNotOptimize(end);
    }
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}

BENCHMARK(BM_EncodeJsonArray)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_StreamJsonArray)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
