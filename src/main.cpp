// yieldsim: simulated operating characteristic of one-, two- and three-stage
// acceptance plans by variables. All behaviour lives in the library; this
// only hands it the real console, files and clock.
#include "control/platform.h"
#include "control/program_driver.h"

int main() {
  yieldsim::Platform platform = yieldsim::realPlatform();
  return yieldsim::runProgram(platform);
}
