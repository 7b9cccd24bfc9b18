// yieldsim-plot: draws the operating characteristic from a detailed output
// file of yieldsim. All behaviour lives in the plot library; this only hands
// it the arguments and the real standard streams.
#include <iostream>
#include <string>
#include <vector>

#include "plot/plot_command.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return yieldsim::plot::runPlotCommand(arguments, std::cout, std::cerr);
}
