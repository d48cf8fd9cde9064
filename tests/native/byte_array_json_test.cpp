#include "byte_array_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bytes.h"

namespace quillfern {
namespace {

TEST(ByteArrayJson, Table) {
  const struct {
    Bytes in;
    const char* out;
  } cases[] = {
      {{}, "[]"}, {{0}, "[0]"}, {{0, 10, 255}, "[0,10,255]"}, {{9, 99, 100, 199, 200}, "[9,99,100,199,200]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_json_array(c.in), c.out);
    EXPECT_EQ(json_array_size(c.in), std::string(c.out).size());
  }
}

TEST(ByteArrayJson, EveryValueRoundTripsThroughAJsonReader) {
  Bytes all;
  for (int round = 0; round < 3; ++round) {
    for (int v = 0; v < 256; ++v) all.push_back(static_cast<std::uint8_t>(v));
  }
  const std::string text = encode_json_array(all);
  EXPECT_EQ(text.size(), json_array_size(all));
  EXPECT_EQ(nlohmann::json::parse(text).get<Bytes>(), all);
}

}  // namespace
}  // namespace quillfern
