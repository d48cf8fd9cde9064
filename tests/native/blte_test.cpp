/*
 * Decodes hand-built BLTE containers with decode_blte and decode_blte_block and checks either the
 * decoded text or the exact error text. Inputs come from the fixture's blte_single and
 * blte_chunks, or from bytes patched at fixed offsets. The layout is a 12-byte header: the magic,
 * a big-endian header size, then a byte that blte_chunks sets to 0x0F and a three-byte chunk
 * count. Then come 24-byte table entries: stored size with the mode byte, decoded size, and a
 * 16-byte MD5. Every decode writes into a MemorySink, so the tests also see what reached the
 * output. One loop runs the shared table; separate tests cover checksums, declared sizes, chunk
 * counts and MD5 itself.
 */
#include "container/blte.h"

#include <gtest/gtest.h>

#include "blte_fixture.h"
#include "container/md5.h"

namespace quillfern {
namespace {

using namespace fixture;

// One row of the shared table: `fails` picks whether `expected` is compared with the error text or
// with the output, and `encrypted` is the number of 'E' chunks the result must report.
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

// Writes the 12-byte header by hand, so a test can give any header size. `count_and_format` goes
// out as one big-endian word, so its top byte lands where blte_chunks writes 0x0F and its low
// three bytes form the count: header(60, 2) writes 00 00 00 02.
Bytes header(std::uint32_t header_size, std::uint32_t count_and_format) {
  Bytes out = bytes_of("BLTE");
  put_u32be(out, header_size);
  put_u32be(out, count_and_format);
  return out;
}

// Compressed once and shared by several cases, cut_z among them.
const Bytes hello_z = zlib_compress(bytes_of("hello zlib"));

// Decodes into memory: the result, and the text of what reached the output.
struct Decoded {
  Outcome<BlteDecoded> result;
  std::string output;
};

// A fresh sink per call, so no output of one case leaks into the next; the output text is taken
// whether or not the decode succeeded.
Decoded decode(std::span<const std::uint8_t> input) {
  MemorySink out;
  auto result = decode_blte(input, out);
  return {std::move(result), out.text()};
}

// A table of one 'N' chunk "ab", with `gap` bytes between the table and the chunk.
Bytes one_chunk_after_gap(std::size_t gap) {
  // 36 is 12 header bytes plus one 24-byte entry, so the header size points just past the gap. The
  // entry's 3 is the stored size ('N' plus "ab") and 2 the decoded size, and the checksum covers
  // the mode byte too.
  Bytes out = header(static_cast<std::uint32_t>(36 + gap), 1);
  put_u32be(out, 3);
  put_u32be(out, 2);
  const Md5Digest checksum = md5_of(bytes_of("Nab")).value();
  out.insert(out.end(), checksum.begin(), checksum.end());
  out.insert(out.end(), gap, 0x77);
  return concat(out, bytes_of("Nab"));
}

std::vector<Case> cases() {
  // Drops the last byte of "de", so the second entry's stored size of 3 reaches one byte past the
  // end.
  Bytes one_truncated = blte_chunks({{'N', bytes_of("abc")}, {'N', bytes_of("de")}});
  one_truncated.pop_back();
  // Header size 60 is room for two entries (12 + 2 × 24), but only one entry and the byte 'X'
  // follow. The expected error shows the short table is reported before 'X' can be read as a mode.
  Bytes two_entries_one_room = header(60, 2);
  two_entries_one_room.insert(two_entries_one_room.end(), 24, 0);
  two_entries_one_room[12 + 3] = 1;  // compSize 1
  two_entries_one_room.push_back('X');
  // Offset 15 is the low byte of the first entry's stored size, 4 for 'N' plus "abc"; setting it
  // to 0 leaves the chunk without even its mode byte.
  Bytes zero_size = blte_chunks({{'N', bytes_of("abc")}});
  zero_size[12 + 3] = 0;
  // A nonzero header size promises a table, and 11 bytes cannot hold even the 12-byte header that
  // carries its count.
  Bytes eleven_bytes = header(1, 0);
  eleven_bytes.pop_back();
  Bytes trailing = concat(blte_chunks({{'N', bytes_of("abc")}}), bytes_of("zzz"));
  // Losing the last byte takes part of the stream's trailing Adler-32 away, so inflation runs out
  // of input before the stream's end.
  Bytes cut_z = hello_z;
  cut_z.pop_back();

  // Rows that succeed expect the decoded text and the count of 'E' chunks, whose payloads never
  // reach the output: "N E Z" yields "first hello zlib" with one encrypted chunk. Bytes after the
  // last chunk or after a zlib stream are ignored, and a header size past the end is accepted when
  // the table holds no chunks.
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
      {"N E Z", blte_chunks({{'N', bytes_of("first ")}, {'E', bytes_of("hidden")}, zlib_chunk(bytes_of("hello zlib"))}),
       "first hello zlib", false, 1},
      {"second chunk one byte short", one_truncated, "BLTE data truncated", true},
      {"no chunks, header size past the end", header(500, 0), ""},
      {"compSize 0", zero_size, "BLTE chunk has no mode byte", true},
      {"mode byte only", blte_chunks({{'N', {}}, {'E', {}}}), "", false, 1},
      {"bytes after the last chunk", trailing, "abc"},
      {"bytes after the zlib stream", blte_single('Z', concat(hello_z, bytes_of("junk"))), "hello zlib"},
      {"gap between table and chunks", one_chunk_after_gap(4), "ab"},
      {"bad zlib header", blte_single('Z', bytes_of("\x01\x02")), "zlib: corrupt deflate stream", true},
      {"bad adler",
       blte_single('Z',
                   [] {
                     // Flipping the low bit of the last byte spoils the Adler-32 trailer while the
                     // deflate data before it still inflates in full.
                     Bytes z = zlib_compress(bytes_of("abc"));
                     z.back() ^= 1;
                     return z;
                   }()),
       "zlib: corrupt deflate stream", true},
      {"mode 0x05", blte_single(0x05, {}), "Unsupported BLTE mode: 0x05", true},
      {"mode 0xab in a table", blte_chunks({{'N', bytes_of("ok")}, {0xAB, bytes_of("x")}}),
       "Unsupported BLTE mode: 0xab", true},
      // A stream that ends early would make a short file pass for the whole one.
      {"zlib stream cut by one byte", blte_single('Z', cut_z), "zlib: corrupt deflate stream", true},
      {"zlib stream cut in a table", blte_chunks({{'N', bytes_of("a")}, {'Z', cut_z, 10}}),
       "zlib: corrupt deflate stream", true},
      {"one-byte zlib payload", blte_single('Z', bytes_of("\x78")), "zlib: corrupt deflate stream", true},
      {"empty zlib payload in a table", blte_chunks({{'N', bytes_of("a")}, {'Z', {}}}), "zlib: corrupt deflate stream",
       true},
  };
}

// A success must match three ways: the text that reached the sink, the size the result reports and
// the count of encrypted chunks.
TEST(DecodeBlte, TableOfContainers) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto [result, output] = decode(c.input);
    if (c.fails) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.expected);
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(output, c.expected);
      EXPECT_EQ(result.value().size, c.expected.size());
      EXPECT_EQ(result.value().encrypted_chunks, c.encrypted);
    }
  }
}

// A one-entry table whose header size of 500 points past the input. The 20 zero bytes fill the
// decoded size and the checksum, so the table is whole and the failure can only come when the
// chunk's data is sought.
TEST(DecodeBlte, HeaderSizePastTheEndFailsAtTheFirstChunk) {
  Bytes input = header(500, 1);
  put_u32be(input, 2);
  input.insert(input.end(), 20, 0);
  input.push_back('N');
  input.push_back('a');
  auto result = decode(input).result;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "BLTE data truncated");
}

TEST(DecodeBlte, StreamCutMidwayFails) {
  const std::string text(200000, 'q');
  // Level 0 keeps the data mostly raw, so half the stream still inflates to about 100000 bytes
  // before its input runs out. The same cut stream is tried with no table and under an entry
  // claiming 200000.
  Bytes z = zlib_compress(bytes_of(text), 0);  // stored blocks: output grows with the input
  z.resize(z.size() / 2);
  for (const Bytes& input : {blte_single('Z', z), blte_chunks({{'Z', z, 200000}})}) {
    auto result = decode(input).result;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "zlib: corrupt deflate stream");
  }
}

TEST(DecodeBlte, ChunksMustMatchTheirTableEntries) {
  const Bytes plain = bytes_of("0123456789");
  Chunk tampered = zlib_chunk(plain);
  tampered.payload[tampered.payload.size() / 2] ^= 0x20;  // the table keeps the checksum of what was stored
  // The honest checksum is copied over the second entry's checksum at offset 12 + 24 + 8 (header,
  // first entry, then its stored and decoded sizes), so the table describes the untampered chunk
  // while the data holds the flipped bit.
  const Md5Digest honest = md5_of(concat({'Z'}, zlib_chunk(plain).payload)).value();
  Bytes stale_checksum = blte_chunks({{'N', bytes_of("head")}, tampered});
  std::copy(honest.begin(), honest.end(), stale_checksum.begin() + 12 + 24 + 8);

  // Large enough that the checksums are checked ahead of the decoding, on a thread of their own.
  std::vector<Chunk> large(8, Chunk{'N', Bytes(1 << 20, 'l')});
  // Index 5 gives the "chunk 6 of 8" in the message. large_bad_mode_first adds an unsupported mode
  // at index 2, and its expected error shows that mode is reported rather than the later bad
  // checksum.
  large[5].true_checksum = false;
  std::vector<Chunk> large_bad_mode_first = large;
  large_bad_mode_first[2].mode = 'X';

  const struct {
    const char* name;
    Bytes input;
    std::string error;
  } cases[] = {
      {"tampered chunk", stale_checksum, "BLTE chunk 2 of 2 does not match its checksum"},
      {"large, wrong checksum", blte_chunks(large), "BLTE chunk 6 of 8 does not match its checksum"},
      {"large, bad mode before the wrong checksum", blte_chunks(large_bad_mode_first), "Unsupported BLTE mode: 0x58"},
      {"wrong checksum", blte_chunks({{'N', bytes_of("a")}, {'N', bytes_of("b")}, {'N', bytes_of("c"), 1, false}}),
       "BLTE chunk 3 of 3 does not match its checksum"},
      {"encrypted chunk with a wrong checksum", blte_chunks({{'E', bytes_of("k"), 0, false}}),
       "BLTE chunk 1 of 1 does not match its checksum"},
      {"table claims 4 GiB", blte_chunks({{'Z', zlib_compress(plain), 0xFFFFFFFF}}),
       "BLTE chunk 1 of 1 does not decode to the 4294967295 bytes of its table entry"},
      {"table claims less", blte_chunks({{'N', bytes_of("x")}, {'Z', zlib_compress(plain), 9}}),
       "BLTE chunk 2 of 2 does not decode to the 9 bytes of its table entry"},
      {"plain chunk claims more", blte_chunks({{'N', plain, 11}}),
       "BLTE chunk 1 of 1 does not decode to the 11 bytes of its table entry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = decode(c.input).result;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }

  // An encrypted chunk decodes to nothing, whatever the size its entry gives.
  auto encrypted = decode(blte_chunks({{'E', bytes_of("k"), 4096}, {'N', bytes_of("a")}}));
  ASSERT_TRUE(encrypted.result.ok()) << encrypted.result.error();
  EXPECT_EQ(encrypted.output, "a");
}

TEST(DecodeBlte, ChunkThatInflatesPastItsEntryIsStoppedEarly) {
  // 64 MiB of zeros compresses to a small payload while the entry claims 10 bytes; the 4 MiB bound
  // on the sink shows decoding stopped long before all of it was inflated.
  const Bytes zeros(64 << 20, 0);
  MemorySink out;
  auto result = decode_blte(blte_chunks({{'Z', zlib_compress(zeros), 10}}), out);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "BLTE chunk 1 of 1 does not decode to the 10 bytes of its table entry");
  EXPECT_LT(out.bytes().size(), 4u << 20) << "the output stops near the claimed size, not at 64 MB";
}

TEST(DecodeBlte, CountsChunksAndEncryptedChunks) {
  // Empty payloads count as chunks too: three entries give chunks 3, two of them 'E'.
  auto result = decode(blte_chunks({{'E', {}}, {'N', bytes_of("a")}, {'E', bytes_of("x")}})).result;
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value().chunks, 3u);
  EXPECT_EQ(result.value().encrypted_chunks, 2u);
}

TEST(DecodeBlteBlock, ModesAndLargeOutput) {
  // 3 MiB of i*7/3 cut to 8 bits, so the output is large and not one repeated byte. Comparing with
  // == inside EXPECT_TRUE reports a mismatch without printing both 3 MiB strings.
  Bytes big(3 << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 / 3);
  const auto block = [](std::uint8_t mode, const Bytes& payload) {
    MemorySink out;
    auto done = decode_blte_block(mode, payload, out);
    // Folds success and failure into one string, the output text or the error text, which is what
    // the 'n' row compares.
    return done ? out.text() : done.error();
  };
  EXPECT_TRUE(block('Z', zlib_compress(big)) == std::string(big.begin(), big.end()));
  EXPECT_EQ(block('N', bytes_of("xy")), "xy");
  EXPECT_EQ(block('E', bytes_of("xy")), "");
  // Mode letters are case-sensitive: 'n' (0x6e) is refused like any other unknown byte.
  EXPECT_EQ(block('n', {}), "Unsupported BLTE mode: 0x6e");
}

TEST(Md5, KnownDigests) {
  const auto hex = [](const Md5Digest& d) {
    std::string out;
    // Each byte becomes two lowercase hex digits, high nibble first.
    for (const std::uint8_t b : d) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
    return out;
  };
  // The digests of the empty input and of "abc" are the standard MD5 values, so md5_of is checked
  // against known answers.
  EXPECT_EQ(hex(md5_of({}).value()), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hex(md5_of(bytes_of("abc")).value()), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace quillfern
