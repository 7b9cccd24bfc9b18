/*
 * Works out the exact operating characteristic of a plan and prints it as a text table or as CSV.
 * ocRows first lists the rate and test pairs with their limits, then fills in the figures in
 * parallel; ocText and ocCsv only format the finished rows, in the order given.
 */
#include "plan/oc_table.h"

#include <thread>

#include "common/format.h"
#include "plan/plan_design.h"
#include "plan/plan_options.h"
#include "sim/reference_table.h"

namespace yieldsim::plan {

const char* const OC_CSV_HEADER =
    "p,test,pa,pa_stage1,pa_stage2,pa_stage3,avg_stages,avg_sample_size,z\n";

namespace {

constexpr const char* TEXT_HEADER =
    "        p  test  limit        Pa   stage 1   stage 2   stage 3  stages  observations\n";
constexpr const char* TEXT_ROW = "%9.7f  %-4s  %5.3f  %8.6f  %8.6f  %8.6f  %8.6f  %6.3f  %12.3f\n";
// The fields must keep the order of OC_CSV_HEADER, with z last, whereas the text row shows the
// same limit third.
constexpr const char* CSV_ROW = "%.9g,%s,%.10f,%.10f,%.10f,%.10f,%.8f,%.6f,%.6f\n";

}  // namespace

std::vector<OcRow> ocRows(const exact::Plan& plan, const std::vector<exact::LimitTest>& tests,
                          const std::vector<double>& rates) {
  std::vector<OcRow> rows;
  const auto add = [&](double p, exact::LimitTest test, double z) {
    rows.push_back({p, z, test, {}});
  };
  // Without rates the limits are read from the reference table; given rates have theirs computed.
  // Either way rows go rate by rate, with the tests in turn within each.
  if (rates.empty()) {
    for (const ReferenceRow& row : referenceTable()) {
      for (exact::LimitTest test : tests) {
        add(row.p, test, test == exact::LimitTest::Variance ? row.ZV : row.ZC);
      }
    }
  } else {
    for (double p : rates) {
      for (exact::LimitTest test : tests) add(p, test, exact::limitForRate(test, p));
    }
  }
  // The rows are independent, and a three-stage one takes a while: one
  // thread each.
  std::vector<std::thread> workers;
  // Each thread holds a reference into rows, so the vector must be complete before the first one
  // starts: a later push_back could move the elements. Two rates and two tests make four rows and
  // four threads, each writing only its own figures.
  for (OcRow& row : rows) {
    workers.emplace_back(
        [&plan, &row] { row.figures = exact::exactOc(plan, row.test, row.z).figures; });
  }
  // The joins must come before the return, as the threads use plan and rows by reference.
  for (std::thread& w : workers) w.join();
  return rows;
}

std::string ocText(const exact::Plan& plan, const std::vector<OcRow>& rows) {
  std::string text = "Exact operating characteristic of the plan " + planAsOptions(plan) + "\n";
  text += formatText("(%d stage%s, at most %d observations)\n\n", exact::stagesInPlan(plan),
                     exact::stagesInPlan(plan) == 1 ? "" : "s", largestTotal(plan));
  text += TEXT_HEADER;
  for (const OcRow& r : rows) {
    const auto& f = r.figures;
    text += formatText(TEXT_ROW, r.p, testLetter(r.test), r.z, f.acceptance, f.atStage[0],
                       f.atStage[1], f.atStage[2], f.expectedStages, f.expectedSampleSize);
  }
  return text;
}

std::string ocCsv(const std::vector<OcRow>& rows) {
  std::string text = OC_CSV_HEADER;
  for (const OcRow& r : rows) {
    const auto& f = r.figures;
    text += formatText(CSV_ROW, r.p, testLetter(r.test), f.acceptance, f.atStage[0], f.atStage[1],
                       f.atStage[2], f.expectedStages, f.expectedSampleSize, r.z);
  }
  return text;
}

}  // namespace yieldsim::plan
