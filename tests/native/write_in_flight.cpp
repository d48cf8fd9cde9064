// A process that is part-way through writing a file when it is ended, as the app is when its
// window closes or a signal ends it. Usage: write_in_flight TARGET wait|close
//   wait:  starts the write, says "writing" and waits for a signal.
//   close: starts the write, ends as the window's close does, and reports what the writers
//          still running then get.

#include <unistd.h>

#include <iostream>
#include <string>

#include "files/file_writer.h"
#include "files/temporary_file_registry.h"

int main(int argc, char** argv) {
  using namespace quillfern;
  if (argc != 3) return 2;
  const std::string target = argv[1];
  const std::string mode = argv[2];
  remove_temporary_files_on_stop_signals();

  FileReplacement file(target);
  const std::vector<std::uint8_t> piece(1 << 20, 'w');
  if (!file.append(piece)) return 1;
  if (mode == "wait") {
    std::cout << "writing" << std::endl;
    for (;;) pause();
  }
  remove_temporary_files_in_flight();
  const auto finished = file.finish();
  const auto another = write_whole_file(target + ".other", piece);
  std::cout << (finished ? "finished" : finished.error()) << "\n"
            << (another ? "written" : another.error()) << std::endl;
  return 0;
}
