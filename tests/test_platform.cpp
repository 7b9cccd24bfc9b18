/*
 * Backs the program's platform with in-memory streams and strings, through callbacks that look up
 * the failure sets and the clock at each call, so a test sets those members after construction and
 * before run().
 */
#include "test_platform.h"

#include "test_support.h"

namespace yieldsim::testing {

TestPlatform::TestPlatform(std::string input, std::int64_t seconds)
    : clockSeconds(seconds), input_(std::move(input)) {
  platform_.input = &input_;
  platform_.output = &output_;
  platform_.openOutput = [this](const std::string& name) -> std::unique_ptr<std::ostream> {
    attempts_.push_back(name);
    if (unopenable.count(name) > 0) return nullptr;
    auto content = std::make_shared<std::string>();
    // Replaces what an earlier opening of this name wrote, so file() returns the content of the
    // last successful opening alone.
    files_[name] = content;
    return std::make_unique<StringOutput>(
        *content, failingWrites.count(name) > 0 ? 0 : StringOutput::NO_LIMIT);
  };
  platform_.clock = [this] { return clockSeconds; };
}

int TestPlatform::run() {
  return runProgram(platform_);
}

std::string TestPlatform::file(const std::string& name) const {
  const auto found = files_.find(name);
  return found == files_.end() ? std::string() : *found->second;
}

std::string consoleOf(const std::string& input) {
  TestPlatform platform(input);
  platform.unopenable = {"yieldsim.out", "yieldsim.csv"};
  platform.run();
  return platform.console();
}

}  // namespace yieldsim::testing
