// The core alone, built and run without threads or a command line, as a
// browser runs it: a design and a table on the serial executor, checked
// against the exact engine. Exit status 0 when all holds.
#include <cstdio>

#include "core/design.h"
#include "core/oc_table.h"

namespace {

int failures = 0;

void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "core serial check failed: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  using namespace yieldsim;
  core::SerialExecutor serial;

  core::DesignRequest design;
  design.risks = {exact::LimitTest::Variance, 0.01, 0.05, 0.10, 0.10, exact::Sigma::Known};
  design.stages = 2;
  const core::DesignResult d = core::designPlans(design, serial);
  check(!d.error.failed() && d.outcome.has_value(), "a design");
  if (d.outcome) {
    const core::DesignedPlan chosen = d.outcome->chosen();
    check(core::meetsRisks(chosen, design.risks), "the chosen plan meets the risks");
    check(chosen.asnAql < d.outcome->single.design.asnAql, "two stages save on one");
  }

  core::OcRequest oc;
  oc.plan.stageSize = {10, 10, 0};
  oc.plan.lowerK = oc.plan.upperK = {2.5, 2.0, 2.0};
  oc.tests = {exact::LimitTest::Centering};
  oc.rates = {0.01};
  const core::OcTableResult t = core::ocTable(oc, serial);
  check(!t.error.failed() && t.table.rows.size() == 1, "a table");
  if (t.table.rows.size() == 1) {
    check(t.table.rows[0].figures.acceptance ==
              exact::exactOcAtRate(oc.plan, exact::LimitTest::Centering, 0.01).figures.acceptance,
          "the table's figure is the engine's");
  }
  return failures == 0 ? 0 : 1;
}
