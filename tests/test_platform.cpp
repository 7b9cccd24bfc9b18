#include "test_platform.h"

#include <streambuf>

namespace yieldsim::testing {
namespace {

// Appends everything written to a string the test can read afterwards.
class StringSink : public std::streambuf {
 public:
  StringSink(std::shared_ptr<std::string> target, bool failing)
      : target_(std::move(target)), failing_(failing) {}

 protected:
  int_type overflow(int_type ch) override {
    if (failing_) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof()))
      target_->push_back(static_cast<char>(ch));
    return traits_type::not_eof(ch);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (failing_) return 0;
    target_->append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  std::shared_ptr<std::string> target_;
  bool failing_;
};

class StringOutput : public std::ostream {
 public:
  StringOutput(std::shared_ptr<std::string> target, bool failing)
      : std::ostream(nullptr), sink_(std::move(target), failing) {
    rdbuf(&sink_);
  }

 private:
  StringSink sink_;
};

}  // namespace

TestPlatform::TestPlatform(std::string input, std::int64_t seconds)
    : clockSeconds(seconds), input_(std::move(input)) {
  platform_.input = &input_;
  platform_.output = &output_;
  platform_.openOutput = [this](const std::string& name) -> std::unique_ptr<std::ostream> {
    attempts_.push_back(name);
    if (unopenable.count(name) > 0) return nullptr;
    auto content = std::make_shared<std::string>();
    files_[name] = content;
    return std::make_unique<StringOutput>(content, failingWrites.count(name) > 0);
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
