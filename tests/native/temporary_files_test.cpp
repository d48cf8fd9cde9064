// A process ended mid-write leaves no temporary file behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "spawned_process.h"
#include "temp_folder.h"

namespace {

using namespace quillfern::testing_files;

// Runs the writer until its first line, then lets `end` end it; answers the line, the rest of
// its output and its wait status.
struct WriterRun {
  std::string first_line;
  std::string rest;
  int status = 0;
};

// `end` runs with the child's pid once the first line is read, while the writer still holds its
// file open. Reading then goes on until the pipe reaches end of file. If the spawn fails, the run
// comes back with an empty line and status 0.
template <class End>
WriterRun run_writer(const std::string& target, const char* mode, End end) {
  pid_t pid = 0;
  FILE* output = quillfern::testing_process::spawn_reading_stdout({QUILLFERN_WRITE_IN_FLIGHT, target, mode}, pid);
  WriterRun run;
  if (output == nullptr) return run;
  // A line longer than 511 bytes would arrive over several reads and be split between first_line
  // and rest.
  char line[512] = {};
  if (std::fgets(line, sizeof line, output) != nullptr) run.first_line = line;
  end(pid);
  while (std::fgets(line, sizeof line, output) != nullptr) run.rest += line;
  // The output is read to the end before waitpid, so the child never blocks on a full pipe while
  // the test waits for it.
  std::fclose(output);
  ::waitpid(pid, &run.status, 0);
  return run;
}

TEST(TemporaryFiles, StopSignalsRemoveTheFileBeingWritten) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempFolder dir;
    const WriterRun run = run_writer(dir.path("out/file.bin"), "wait", [&](pid_t pid) {
      // The target is not written yet, so the one entry in "out" is the temporary file.
      EXPECT_EQ(entries_in(dir.path("out")), 1u) << "the temporary file is there while the write runs";
      ::kill(pid, signal);
    });
    EXPECT_EQ(run.first_line, "writing\n");
    // The child must die by this very signal, not exit normally after its cleanup.
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal) << "the signal still ends the process";
    EXPECT_EQ(entries_in(dir.path("out")), 0u);
  }
}

TEST(TemporaryFiles, EndingTheProcessRemovesTheFileAndStopsNewOnes) {
  TempFolder dir;
  // "close" mode ends on its own, so there is nothing to signal.
  const WriterRun run = run_writer(dir.path("file.bin"), "close", [](pid_t) {});
  EXPECT_EQ(run.first_line, "No such file or directory (os error 2)\n") << "the removed file cannot be finished";
  // The write to target + ".other" starts after remove_temporary_files_in_flight and is refused.
  EXPECT_EQ(run.rest, "Operation canceled (os error 125)\n") << "no new file is started";
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(entries_in(dir.path()), 0u);
}

}  // namespace
