// The plan command run in memory, as the tests run it: its arguments after
// the program name, its standard input as a string.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "plan/plan_command.h"

namespace yieldsim::plan {

struct Outcome {
  int status;
  std::string output;  // standard output
  std::string errors;  // standard error
};

inline Outcome runPlan(const std::vector<std::string>& arguments, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream output;
  std::ostringstream errors;
  const int status = runPlanCommand(arguments, in, output, errors);
  return {status, output.str(), errors.str()};
}

}  // namespace yieldsim::plan
