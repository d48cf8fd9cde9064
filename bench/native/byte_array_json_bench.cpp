// Throughput of byte results written as JSON array text.

#include <benchmark/benchmark.h>

#include <random>

#include "base/bytes.h"
#include "protocol/byte_array_json.h"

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

// The bridge's form: the length first, then the text piece by piece in one small buffer.
void BM_WriteJsonArrayPieces(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(json_array_size(body()));
    JsonArrayWriter writer(body());
    while (!writer.done()) benchmark::DoNotOptimize(writer.next().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body().size()));
}

BENCHMARK(BM_EncodeJsonArray)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WriteJsonArrayPieces)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
