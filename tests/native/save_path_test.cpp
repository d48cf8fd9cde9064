/*
 * Checks refuse_save_path, which answers no value for a path it accepts and otherwise the text of
 * a refusal. The table fixes which paths pass. Only absolute paths pass. A part that is exactly
 * "." or ".." is refused, and a backslash also separates parts, so "/dl\\..\\etc" is refused.
 * Names that merely hold dots, like "..x", pass. The second test fixes the exact message when
 * control bytes appear, each shown as \xNN.
 */
#include "files/save_path.h"

#include <gtest/gtest.h>

namespace quillfern {
namespace {

TEST(RefuseSavePath, Table) {
  const struct {
    std::string path;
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
      {"/dl/caf\xc3\xa9/\xe2\x80\x94.txt", false},
      {"/dl/\xc2\xa0nbsp", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto refusal = refuse_save_path(c.path);
    EXPECT_EQ(refusal.has_value(), c.refused);
    // None of the table's paths holds a control byte, so the refusal quotes each one unescaped and
    // find can match it verbatim.
    if (refusal) {
      EXPECT_NE(refusal->find(c.path), std::string::npos) << "the refusal names the path";
    }
  }
}

// The system would cut the path at a NUL, and the others make names no one can read back.
TEST(RefuseSavePath, ControlCharacters) {
  const struct {
    std::string path;
    std::string shown;
  } cases[] = {
      {std::string("/dl/d\0/f", 8), "/dl/d\\x00/f"},
      {std::string("/dl/x.txt\0.evil", 15), "/dl/x.txt\\x00.evil"},
      {"/dl/tab\there", "/dl/tab\\x09here"},
      {"/dl/\x1f\x7f", "/dl/\\x1f\\x7f"},
      {"/dl/next\xc2\x85line", "/dl/next\\xc2\\x85line"},
      {"rel\x01", "rel\\x01"},
  };
  // "rel\x01" gets the control-character message rather than the relative-path one, so that check
  // comes first. Every byte of "\xc2\x85" is escaped, lead byte included, while the table's
  // "\xc2\xa0" passes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(refuse_save_path(c.path),
              "Refusing to save to \"" + c.shown + "\": the path must hold no control character");
  }
}

}  // namespace
}  // namespace quillfern
