#include "files/save_path.h"

#include <gtest/gtest.h>

namespace quillfern {
namespace {

TEST(RefuseSavePath, Table) {
  const struct {
    const char* path;
    bool refused;
  } cases[] = {
      {"/home/u/dl/World/map.blp", false},
      {"/dl/a\\b/c.txt", false},
      {"/dl//double", false},
      {"/dl/.hidden/..x/x..", false},
      {"", true},
      {"file.txt", true},
      {"relative/dir/file.txt", true},
      {"C:\\dl\\file.txt", true},
      {"\\dl\\file.txt", true},
      {"/dl/./file.txt", true},
      {"/dl/../etc/passwd", true},
      {"/dl\\..\\etc\\passwd", true},
      {"/dl/x/..", true},
      {"/dl/x/.", true},
      {"/.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto refusal = refuse_save_path(c.path);
    EXPECT_EQ(refusal.has_value(), c.refused);
    if (refusal) {
      EXPECT_NE(refusal->find(c.path), std::string::npos) << "the refusal names the path";
    }
  }
}

}  // namespace
}  // namespace quillfern
