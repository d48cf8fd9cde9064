#include "container/zlib_inflate.h"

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

ZlibInflater::~ZlibInflater() {
  if (started_) inflateEnd(&z_);
}

Outcome<std::monostate> ZlibInflater::inflate(std::span<const std::uint8_t> stream, ByteSink& out) {
  const int ready = started_ ? inflateReset(&z_) : inflateInit(&z_);
  if (ready != Z_OK) return out_of_memory();
  started_ = true;

  try {
    for (;;) {
      // Growth scaled to the input left, so that a long output is not grown a little at a time.
      const std::span<std::uint8_t> room = out.room(std::max(min_room, stream.size() * 4));
      const uInt in = clamp_to_uint(stream.size());
      const uInt space = clamp_to_uint(room.size());
      z_.next_in = const_cast<Bytef*>(stream.data());
      z_.avail_in = in;
      z_.next_out = room.data();
      z_.avail_out = space;
      const int rc = ::inflate(&z_, Z_NO_FLUSH);
      stream = stream.subspan(in - z_.avail_in);
      if (space != z_.avail_out) {
        auto committed = out.commit(space - z_.avail_out);
        if (!committed) return committed;
      }
      if (rc == Z_STREAM_END) return std::monostate{};
      if (rc == Z_MEM_ERROR) return out_of_memory();
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR) return corrupt();
      // Z_OK or Z_BUF_ERROR: input spent with room to spare and no end of stream seen means the
      // stream was cut short; a short file must not pass for the whole one.
      if (stream.empty() && z_.avail_out != 0) return corrupt();
    }
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}

}  // namespace quillfern
