#include "protocol/byte_array_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <span>

#include "base/bytes.h"

namespace quillfern {
namespace {

TEST(ByteArrayJson, Table) {
  const struct {
    Bytes in;
    const char* out;
  } cases[] = {
      {{}, "[]"},
      {{0}, "[0]"},
      {{0, 10, 255}, "[0,10,255]"},
      {{9, 99, 100, 199, 200}, "[9,99,100,199,200]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_json_array(c.in), c.out);
    EXPECT_EQ(json_array_size(c.in), std::string(c.out).size());
  }
}

TEST(ByteArrayJson, EveryValueRoundTripsThroughAJsonReaderAcrossPieces) {
  // Several pieces, the last one short, every value in each.
  Bytes all;
  while (all.size() < 200000) all.push_back(static_cast<std::uint8_t>(all.size() * 7));
  std::string pieces;
  JsonArrayWriter writer(all);
  while (!writer.done()) pieces.append(writer.next());
  EXPECT_EQ(pieces, encode_json_array(all));
  EXPECT_EQ(pieces.size(), json_array_size(all));
  EXPECT_EQ(nlohmann::json::parse(pieces).get<std::vector<std::uint8_t>>(),
            std::vector<std::uint8_t>(all.begin(), all.end()));
}

// Runs of every length up to three blocks of sixteen, from every place in a block, and a long
// run, each against the values written out one by one.
TEST(ByteArrayJson, AnyRunMatchesTheValuesWrittenOneByOne) {
  std::mt19937 random(7);
  Bytes values(4099);
  for (auto& v : values) v = static_cast<std::uint8_t>(random());
  const auto plain = [](std::span<const std::uint8_t> run) {
    std::string text = "[";
    for (const std::uint8_t v : run) text += std::to_string(v) + ",";
    if (text.size() > 1) text.pop_back();
    return text + "]";
  };
  const std::span<const std::uint8_t> all(values.data(), values.size());
  for (std::size_t start = 0; start < 16; ++start) {
    for (std::size_t length = 0; length <= 48; ++length) {
      SCOPED_TRACE(testing::Message() << start << " " << length);
      EXPECT_EQ(encode_json_array(all.subspan(start, length)), plain(all.subspan(start, length)));
    }
  }
  EXPECT_EQ(encode_json_array(all), plain(all));
}

}  // namespace
}  // namespace quillfern
