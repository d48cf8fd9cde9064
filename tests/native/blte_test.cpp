#include "container/blte.h"

#include <gtest/gtest.h>

#include "blte_fixture.h"

namespace quillfern {
namespace {

using namespace fixture;

struct Case {
  const char* name;
  Bytes input;
  std::string expected;  // decoded text, or the error text when `fails`
  bool fails = false;
  std::size_t encrypted = 0;
};

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes header(std::uint32_t header_size, std::uint32_t count_and_format) {
  Bytes out = bytes_of("BLTE");
  put_u32be(out, header_size);
  put_u32be(out, count_and_format);
  return out;
}

const Bytes hello_z = zlib_compress(bytes_of("hello zlib"));

std::vector<Case> cases() {
  Bytes one_truncated = blte_chunks({{'N', bytes_of("abc")}, {'N', bytes_of("de")}});
  one_truncated.pop_back();
  Bytes two_entries_one_room = header(60, 2);
  two_entries_one_room.insert(two_entries_one_room.end(), 24, 0);
  two_entries_one_room[12 + 3] = 1;  // compSize 1
  two_entries_one_room.push_back('X');
  Bytes zero_size = blte_chunks({{'N', bytes_of("abc")}});
  zero_size[12 + 3] = 0;
  Bytes eleven_bytes = header(1, 0);
  eleven_bytes.pop_back();
  Bytes trailing = concat(blte_chunks({{'N', bytes_of("abc")}}), bytes_of("zzz"));
  Bytes header_gap = header(40, 1);
  put_u32be(header_gap, 3);
  header_gap.insert(header_gap.end(), 20, 0);
  header_gap.insert(header_gap.end(), 4, 0x77);
  header_gap = concat(header_gap, bytes_of("Nab"));

  return {
      {"empty", {}, "Not a BLTE file", true},
      {"seven bytes", bytes_of("BLTE\0\0\0"), "Not a BLTE file", true},
      {"lower-case magic", bytes_of(std::string("blte\0\0\0\0N", 9)), "Not a BLTE file", true},
      {"other magic", bytes_of(std::string("BLTF\0\0\0\0N", 9)), "Not a BLTE file", true},
      {"eight bytes", bytes_of(std::string("BLTE\0\0\0\0", 8)), "BLTE too short", true},
      {"single N empty", blte_single('N', {}), ""},
      {"single N", blte_single('N', bytes_of("abc")), "abc"},
      {"single E", blte_single('E', bytes_of("secret")), "", false, 1},
      {"single Z", blte_single('Z', hello_z), "hello zlib"},
      {"single bad mode", blte_single('X', bytes_of("abc")), "Unsupported BLTE mode: 0x58", true},
      {"header 1, 11 bytes", eleven_bytes, "BLTE header too short", true},
      {"header 1, no chunks", header(1, 0), ""},
      {"table truncated beats bad mode", two_entries_one_room, "BLTE block table truncated", true},
      {"N E Z", blte_chunks({{'N', bytes_of("first ")}, {'E', bytes_of("hidden")}, {'Z', hello_z}}),
       "first hello zlib", false, 1},
      {"second chunk one byte short", one_truncated, "BLTE data truncated", true},
      {"no chunks, header size past the end", header(500, 0), ""},
      {"compSize 0", zero_size, "BLTE chunk has no mode byte", true},
      {"mode byte only", blte_chunks({{'N', {}}, {'E', {}}, {'Z', {}}}), "", false, 1},
      {"bytes after the last chunk", trailing, "abc"},
      {"bytes after the zlib stream", blte_single('Z', concat(hello_z, bytes_of("junk"))), "hello zlib"},
      {"gap between table and chunks", header_gap, "ab"},
      {"bad zlib header", blte_single('Z', bytes_of("\x01\x02")), "zlib: corrupt deflate stream", true},
      {"one-byte zlib payload", blte_single('Z', bytes_of("\x78")), ""},
      {"bad adler", blte_single('Z', [] { Bytes z = zlib_compress(bytes_of("abc")); z.back() ^= 1; return z; }()),
       "zlib: corrupt deflate stream", true},
      {"mode 0x05", blte_single(0x05, {}), "Unsupported BLTE mode: 0x05", true},
      {"mode 0xab in a table", blte_chunks({{'N', bytes_of("ok")}, {0xAB, bytes_of("x")}}),
       "Unsupported BLTE mode: 0xab", true},
  };
}

TEST(DecodeBlte, TableOfContainers) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    auto result = decode_blte(c.input);
    if (c.fails) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.expected);
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(std::string(result.value().data.begin(), result.value().data.end()), c.expected);
      EXPECT_EQ(result.value().encrypted_chunks, c.encrypted);
    }
  }
}

TEST(DecodeBlte, HeaderSizePastTheEndFailsAtTheFirstChunk) {
  Bytes input = header(500, 1);
  put_u32be(input, 2);
  input.insert(input.end(), 20, 0);
  input.push_back('N');
  input.push_back('a');
  auto result = decode_blte(input);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "BLTE data truncated");
}

TEST(DecodeBlte, StreamCutMidwayKeepsWhatWasInflated) {
  const std::string text(200000, 'q');
  Bytes z = zlib_compress(bytes_of(text), 0);  // stored blocks: output grows with the input
  z.resize(z.size() / 2);
  auto result = decode_blte(blte_single('Z', z));
  ASSERT_TRUE(result.ok()) << result.error();
  const auto& data = result.value().data;
  EXPECT_GT(data.size(), 90000u);
  EXPECT_LT(data.size(), text.size());
  EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 'q'; }));
}

TEST(DecodeBlte, CountsChunksAndEncryptedChunks) {
  auto result = decode_blte(blte_chunks({{'E', {}}, {'N', bytes_of("a")}, {'E', bytes_of("x")}}));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().chunks, 3u);
  EXPECT_EQ(result.value().encrypted_chunks, 2u);
}

TEST(DecodeBlteBlock, ModesAndLargeOutput) {
  Bytes big(3 << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 / 3);
  auto inflated = decode_blte_block('Z', zlib_compress(big));
  ASSERT_TRUE(inflated.ok());
  EXPECT_EQ(inflated.value(), big);
  EXPECT_EQ(decode_blte_block('N', bytes_of("xy")).value(), bytes_of("xy"));
  EXPECT_TRUE(decode_blte_block('E', bytes_of("xy")).value().empty());
  EXPECT_EQ(decode_blte_block('n', {}).error(), "Unsupported BLTE mode: 0x6e");
}

}  // namespace
}  // namespace quillfern
