#include "control/platform.h"

#include <ctime>
#include <iostream>

#include "files/file_output_stream.h"

namespace yieldsim {

Platform realPlatform() {
  Platform platform;
  platform.input = &std::cin;
  platform.output = &std::cout;
  platform.openOutput = [](const std::string& name) { return openFileOutputStream(name); };
  platform.clock = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  return platform;
}

}  // namespace yieldsim
