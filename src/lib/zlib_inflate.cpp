#include "zlib_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace quillfern {
namespace {

constexpr std::size_t min_growth = 64 * 1024;

Failure corrupt() { return Failure{"zlib: corrupt deflate stream"}; }

Failure out_of_memory() { return Failure{std::string("zlib: ") + std::strerror(ENOMEM)}; }

// Makes room after the used part of `out`: spare capacity first, so that a reserved output is
// never reallocated; then an amount that scales with this stream's input, so that a long output
// is not zero-filled again for every stream appended to it. The vector's geometric growth keeps
// reallocation rare.
void grow(Bytes& out, std::size_t used, std::size_t input_left) {
  const std::size_t want = std::max(min_growth, input_left * 4);
  const std::size_t spare = out.capacity() - used;
  out.resize(used + (spare > 0 ? std::min(spare, want) : want));
}

}  // namespace

Outcome<std::monostate> inflate_zlib_append(std::span<const std::uint8_t> stream, Bytes& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return out_of_memory();
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};

  const std::size_t start = out.size();
  std::size_t used = start;
  const std::uint8_t* next_in = stream.data();
  std::size_t left_in = stream.size();
  try {
    for (;;) {
      if (used == out.size()) grow(out, used, left_in);
      const uInt chunk_in = static_cast<uInt>(std::min<std::size_t>(left_in, std::numeric_limits<uInt>::max()));
      const uInt chunk_out =
          static_cast<uInt>(std::min<std::size_t>(out.size() - used, std::numeric_limits<uInt>::max()));
      z.next_in = const_cast<Bytef*>(next_in);
      z.avail_in = chunk_in;
      z.next_out = out.data() + used;
      z.avail_out = chunk_out;
      const int rc = inflate(&z, Z_NO_FLUSH);
      next_in += chunk_in - z.avail_in;
      left_in -= chunk_in - z.avail_in;
      used += chunk_out - z.avail_out;
      if (rc == Z_STREAM_END) break;
      if (rc == Z_MEM_ERROR) {
        out.resize(start);
        return out_of_memory();
      }
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR) {
        out.resize(start);
        return corrupt();
      }
      // Z_OK or Z_BUF_ERROR: stop once the input is spent and no output is pending.
      if (left_in == 0 && z.avail_out != 0) break;
    }
  } catch (const std::bad_alloc&) {
    out.resize(start);
    return out_of_memory();
  }
  out.resize(used);
  return std::monostate{};
}

}  // namespace quillfern
