#include "control/platform.h"

#include <csignal>
#include <ctime>
#include <iostream>

#include "files/file_output_stream.h"

namespace yieldsim {

Platform realPlatform() {
  // A console whose reader has gone, or a file that reaches the file-size
  // limit, must not end the program with a signal: the writes fail instead,
  // the end of the pass names the file, and the run still ends with status 0.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  Platform platform;
  platform.input = &std::cin;
  platform.output = &std::cout;
  platform.openOutput = [](const std::string& name) { return openFileOutputStream(name); };
  platform.clock = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  return platform;
}

}  // namespace yieldsim
