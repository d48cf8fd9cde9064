#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace quillfern::testing_process {

// Starts `args` (the program first) with its standard output on a pipe; answers the read end,
// or null when the process could not start. `pid` is the child's.
inline FILE* spawn_reading_stdout(std::vector<std::string> args, pid_t& pid) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid, args.front().c_str(), &actions, nullptr, argv.data(), environ);
  EXPECT_EQ(spawned, 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return nullptr;
  }
  return ::fdopen(out[0], "r");
}

}  // namespace quillfern::testing_process
