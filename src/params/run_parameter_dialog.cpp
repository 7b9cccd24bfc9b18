#include "params/run_parameter_dialog.h"

#include "common/format.h"
#include "random/clock_seed.h"
#include "report/run_report.h"

namespace yieldsim {
namespace {

constexpr const char* INTRODUCTION =
    "\n\n\tSpecify Parameters by Responding to the following prompts...\n"
    "\n\n\tMaximum Sample Size = 500 (total over all stages.)"
    "\n\n\tMinimum Sample Size =   2.";
constexpr const char* SIZE_PROMPT[3] = {
    "\n\n\tEnter 1st Stage Sample Size [%d] : ",
    "\n\n\tEnter 2nd Stage Sample Size [%d] : ",
    "\n\n\tEnter 3rd Stage Sample Size [%d] : ",
};
constexpr const char* SIZE_REPLACED[3] = {
    "\n\t1st Stage Sample Size will be 15, the default.\n",
    "\n\t2nd Stage Sample Size will be 0, the default.\n",
    "\n\t3rd Stage Sample Size will be 0, the default.\n",
};
constexpr std::int16_t SIZE_REPLACEMENT[3] = {15, 0, 0};
constexpr const char* MULTIPLIER_INTRODUCTION =
    "\n\n\tSimulate Operating Characteristic Curve for Intervals"
    "\n\twith Half-Width set at K Standard Deviations...";
constexpr const char* LOWER_K_PROMPT[3] = {
    "\n\n\tEnter 1st Stage Lower K Multiplier [%5.2lf] : ",
    "\n\n\tEnter 2nd Stage Lower K Multiplier [%5.2lf] : ",
    "\n\n\tEnter 3rd Stage Lower K Multiplier [%5.2lf] : ",
};
constexpr const char* UPPER_K_PROMPT[3] = {
    "\n\n\tEnter 1st Stage Upper K Multiplier [%5.2lf] : ",
    "\n\n\tEnter 2nd Stage Upper K Multiplier [%5.2lf] : ",
    "\n\n\tEnter 3rd Stage Upper K Multiplier [%5.2lf] : ",
};
constexpr const char* REPLICATIONS_PROMPT =
    "\n\n\tMaximum Simulation Replications = 25,000."
    "\n\n\tEnter Number of Simulation Replications [%d] : ";
constexpr const char* REPLICATIONS_REPLACED =
    "\n\tNumber of Simulation Replications will be 1000, the default.\n";
constexpr std::int16_t REPLICATIONS_REPLACEMENT = 1000;
constexpr const char* SEED_PROMPT = "\n\n\tInput Start-up Seed ( 0 => use Clock ): ";
constexpr const char* SIMULATION_INITIATED = "\n\tSimulation Initiated...\n\n";

// Asks for stage k's size. `sumBefore` is the sum of the earlier stages, and
// the sum is formed in int so no answer can wrap around past the limit.
void askStageSize(Console& console, RunParameters& p, int k, int sumBefore) {
  std::int16_t& size = p.stageSize[k];
  console.output << formatText(SIZE_PROMPT[k], size);
  readIntegerAnswer(console, size);
  const int smallest = k == 0 ? 1 : 0;
  if (size < smallest || sumBefore + size > MAX_SAMPLES) {
    console.output << SIZE_REPLACED[k];
    size = SIZE_REPLACEMENT[k];
  }
}

// One multiplier step: the default is copied in full (not as the two decimals
// the prompt shows); an asked value is clamped silently.
void settleMultiplier(Console& console, double& target, double defaultValue, bool asked,
                      const char* prompt) {
  target = defaultValue;
  if (!asked) return;
  console.output << formatText(prompt, target);
  readRealAnswer(console, target);
  target = clampMultiplier(target);
}

}  // namespace

double clampMultiplier(double k) {
  if (!(k >= MIN_K)) return MIN_K;
  if (k > MAX_K) return MAX_K;
  return k;
}

void runParameterDialog(Console& console, RunParameters& p, const ReportFiles& files,
                        const CalendarClock& clock) {
  std::ostream& out = console.output;
  out << INTRODUCTION;

  askStageSize(console, p, 0, 0);
  askStageSize(console, p, 1, p.stageSize[0]);
  if (p.stageSize[1] > 0) {
    askStageSize(console, p, 2, p.stageSize[0] + p.stageSize[1]);
  } else {
    p.stageSize[2] = 0;
  }
  p.totalSize = static_cast<std::int16_t>(p.stageSize[0] + p.stageSize[1] + p.stageSize[2]);

  // Strictly in this order: each step is settled, clamp included, before the
  // next one copies from it. The upper multipliers of stages 2 and 3 follow
  // the upper multiplier of the stage before, not their own lower one.
  out << MULTIPLIER_INTRODUCTION;
  const bool second = p.stageSize[1] > 0;
  const bool third = p.stageSize[2] > 0;
  settleMultiplier(console, p.lowerK[0], p.lowerK[0], true, LOWER_K_PROMPT[0]);
  settleMultiplier(console, p.upperK[0], p.lowerK[0], true, UPPER_K_PROMPT[0]);
  settleMultiplier(console, p.lowerK[1], p.lowerK[0], second, LOWER_K_PROMPT[1]);
  settleMultiplier(console, p.upperK[1], p.upperK[0], second, UPPER_K_PROMPT[1]);
  settleMultiplier(console, p.lowerK[2], p.lowerK[1], third, LOWER_K_PROMPT[2]);
  settleMultiplier(console, p.upperK[2], p.upperK[1], third, UPPER_K_PROMPT[2]);

  out << formatText(REPLICATIONS_PROMPT, p.replications);
  readIntegerAnswer(console, p.replications);
  if (p.replications < MIN_REPLICATIONS || p.replications > MAX_REPLICATIONS) {
    out << REPLICATIONS_REPLACED;
    p.replications = REPLICATIONS_REPLACEMENT;
  }

  reportRunHeader(out, p, files);

  p.seed = 0;
  out << SEED_PROMPT;
  readIntegerAnswer(console, p.seed);
  if (p.seed > 0) p.seed = static_cast<std::int16_t>(-p.seed);
  if (p.seed == 0) p.seed = clockSeed(out, clock());
  reportSeed(out, p.seed, files);

  out << SIMULATION_INITIATED;
}

}  // namespace yieldsim
