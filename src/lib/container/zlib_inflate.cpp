#include "container/zlib_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace quillfern {
namespace {

constexpr std::size_t min_room = 64 * 1024;

Failure corrupt() { return Failure{"zlib: corrupt deflate stream"}; }

Failure out_of_memory() { return Failure{std::string("zlib: ") + std::strerror(ENOMEM)}; }

template <class T>
uInt clamp_to_uint(T n) {
  return static_cast<uInt>(std::min<T>(n, std::numeric_limits<uInt>::max()));
}

}  // namespace

Outcome<std::monostate> inflate_zlib_append(std::span<const std::uint8_t> stream, OutputBuffer& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return out_of_memory();
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};

  const std::size_t start = out.used();
  try {
    for (;;) {
      // Growth scaled to the input left, so that a long output is not grown a little at a time.
      const std::span<std::uint8_t> room = out.room(std::max(min_room, stream.size() * 4));
      const uInt in = clamp_to_uint(stream.size());
      const uInt space = clamp_to_uint(room.size());
      z.next_in = const_cast<Bytef*>(stream.data());
      z.avail_in = in;
      z.next_out = room.data();
      z.avail_out = space;
      const int rc = inflate(&z, Z_NO_FLUSH);
      stream = stream.subspan(in - z.avail_in);
      out.commit(space - z.avail_out);
      if (rc == Z_STREAM_END) break;
      if (rc == Z_MEM_ERROR) {
        out.roll_back(start);
        return out_of_memory();
      }
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR) {
        out.roll_back(start);
        return corrupt();
      }
      // Z_OK or Z_BUF_ERROR: stop once the input is spent and no output is pending.
      if (stream.empty() && z.avail_out != 0) break;
    }
  } catch (const std::bad_alloc&) {
    out.roll_back(start);
    return out_of_memory();
  }
  return std::monostate{};
}

}  // namespace quillfern
