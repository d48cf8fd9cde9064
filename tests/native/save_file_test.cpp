#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "files/file_commands.h"
#include "files/file_writer.h"
#include "temp_folder.h"

namespace quillfern {
namespace {

using namespace testing_files;

TEST(SaveFile, WritesCreatesFoldersAndReplaces) {
  TempFolder dir;
  const std::string deep = dir.path("a/b/c/file.bin");
  EXPECT_TRUE(std::holds_alternative<Nothing>(save_file(deep, Bytes{0, 10, 255})));
  EXPECT_EQ(read_file(deep), std::string("\x00\x0a\xff", 3));

  EXPECT_TRUE(std::holds_alternative<Nothing>(save_file(deep, Bytes{})));
  EXPECT_EQ(read_file(deep), "") << "an empty array truncates the file";
  EXPECT_TRUE(std::holds_alternative<Nothing>(save_file(deep, Bytes{'x', 'y'})));
  EXPECT_EQ(read_file(deep), "xy");
  EXPECT_EQ(entries_in(dir.path("a/b/c")), 1u) << "no temporary file stays behind";
}

TEST(SaveFile, Failures) {
  TempFolder dir;
  std::filesystem::create_directories(dir.path("folder/inner"));
  write_text(dir.path("plain"), "keep");
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {dir.path("folder"), "Is a directory (os error 21)"},
      {dir.path("plain/below/file"), "Not a directory (os error 20)"},
      {"relative.bin",
       "Refusing to save to \"relative.bin\": the path must be absolute and hold no \".\" or \"..\" part"},
      {dir.path("x/../y"), "Refusing to save to \"" + dir.path("x/../y") +
                               "\": the path must be absolute and hold no \".\" or \"..\" part"},
      // Cut at the NUL, these would write "x" (or retry a name that is taken, forever).
      {dir.path(std::string("x\0/f", 4)),
       "Refusing to save to \"" + dir.path("x\\x00/f") + "\": the path must hold no control character"},
      {dir.path(std::string("x\0.evil", 7)),
       "Refusing to save to \"" + dir.path("x\\x00.evil") + "\": the path must hold no control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto reply = save_file(c.path, Bytes{1, 2, 3});
    ASSERT_TRUE(std::holds_alternative<CommandError>(reply));
    EXPECT_EQ(std::get<CommandError>(reply).text, c.error);
  }
  EXPECT_EQ(read_file(dir.path("plain")), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir.path("x")));
  EXPECT_EQ(entries_in(dir.path("folder")), 1u) << "the failed write left no temporary file";
}

// Past the path check, a NUL makes the system read the temporary file's name as the folder "d",
// which exists: every fresh name is "taken". The writer gives up rather than try forever.
TEST(SaveFile, WriterGivesUpOnNamesThatAreAlwaysTaken) {
  TempFolder dir;
  const auto written = write_whole_file(dir.path(std::string("d\0/f", 4)), Bytes{1});
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "File exists (os error 17)");
}

TEST(SaveFile, FailedWriteKeepsTheOldFile) {
  TempFolder dir;
  const std::string target = dir.path("old.txt");
  write_text(target, "old content");
  // A file-size limit makes the write fail part-way, for root too.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit tight = saved;
  tight.rlim_cur = 4;
  ::setrlimit(RLIMIT_FSIZE, &tight);
  const auto reply = save_file(target, Bytes(100, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(std::holds_alternative<CommandError>(reply));
  EXPECT_EQ(std::get<CommandError>(reply).text, "File too large (os error 27)");
  EXPECT_EQ(read_file(target), "old content");
  EXPECT_EQ(entries_in(dir.path()), 1u) << "the temporary file is removed";
}

}  // namespace
}  // namespace quillfern
