// decode_blte against inflating the same zlib streams with zlib directly.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>

#include "blte_fixture.h"
#include "container/blte.h"

namespace {

using namespace quillfern;

// 64 MiB in all, cut into 256 KiB pieces, which gives 256 zlib streams; total divides evenly by
// chunk, so the last piece needs no trimming.
constexpr std::size_t total = 64 << 20;
constexpr std::size_t chunk = 256 << 10;

// Text-like data that compresses about as well as game files do.
Bytes sample() {
  // Sixteen entries, matching the `% 16` below; each pick is followed by one random byte.
  static const char* words[] = {"texture", "model",  "world",        "map",    "sound", "creature", "spell", "item",
                                "0x3f",    "render", "\x01\x02\x03", "shadow", "light", "terrain",  "water", "sky"};
  std::mt19937 random(7);
  Bytes out;
  out.reserve(total + 64);
  // This loop can pass total by at most one word plus one byte, which the 64 spare bytes reserved
  // above cover; resize then cuts the data back to exactly total.
  while (out.size() < total) {
    const char* w = words[random() % 16];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    out.push_back(static_cast<std::uint8_t>(random() % 256));
  }
  out.resize(total);
  return out;
}

struct Container {
  std::vector<Bytes> streams;
  Bytes blte;
};

const Container& container() {
  // Built once, on the first call, which each benchmark makes before its timed loop, so
  // compressing never counts toward the timing.
  static const Container c = [] {
    const Bytes data = sample();
    Container made;
    std::vector<fixture::Chunk> chunks;
    for (std::size_t at = 0; at < total; at += chunk) {
      Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(at + chunk));
      made.streams.push_back(fixture::zlib_compress(piece));
      // Each chunk carries the 'Z' tag, its compressed stream and its decoded size of chunk bytes;
      // the same streams are kept for the direct zlib run.
      chunks.push_back({'Z', made.streams.back(), chunk});
    }
    made.blte = fixture::blte_chunks(chunks);
    return made;
  }();
  return c;
}

void BM_DecodeBlte(benchmark::State& state) {
  const Bytes& input = container().blte;
  for (auto _ : state) {
    // A fresh sink every iteration, so each decode starts from an empty output.
    fixture::MemorySink out(total);
    auto decoded = decode_blte(input, out);
    // A decode can report success yet write the wrong amount, so both the outcome and the exact
    // size are checked.
    if (!decoded.ok() || out.bytes().size() != total) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.bytes().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

// The floor: each stream inflated by zlib into an output buffer of the final size.
void BM_ZlibInflateDirect(benchmark::State& state) {
  const auto& streams = container().streams;
  for (auto _ : state) {
    Bytes out(total);
    std::size_t at = 0;
    for (const Bytes& s : streams) {
      // Each stream may use all the room that is left; uncompress writes back the bytes it
      // produced, so at walks to total after the 256 streams.
      uLongf size = static_cast<uLongf>(total - at);
      if (uncompress(out.data() + at, &size, s.data(), static_cast<uLong>(s.size())) != Z_OK) {
        state.SkipWithError("inflate failed");
      }
      at += size;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

BENCHMARK(BM_DecodeBlte)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ZlibInflateDirect)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
