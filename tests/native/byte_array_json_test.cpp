#include "protocol/byte_array_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

}  // namespace
}  // namespace quillfern
