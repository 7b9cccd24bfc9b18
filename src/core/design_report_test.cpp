#include "core/design_report.h"

#include <gtest/gtest.h>

#include "core/plan_text.h"

namespace yieldsim::core {
namespace {

// A stage count searched without a plan found has a row that says so in the
// text, and none in the CSV, whose every line is a plan.
TEST(DesignReportTest, AStageCountWithoutAPlanSaysSo) {
  DesignOutcome o;
  o.single.design.plan.stageSize = {21, 0, 0};
  o.single.design.plan.lowerK = o.single.design.plan.upperK = {1.7607, 1.7607, 1.7607};
  o.single.design.paAql = 0.950028;
  o.single.design.paRql = 0.095601;
  o.single.design.asnAql = o.single.design.asnRql = 21.0;
  o.single.lowestK = 1.7503;
  o.single.highestK = 1.7607;
  o.rows = {{1, o.single.design, std::nullopt},
            {2, std::nullopt, std::nullopt},
            {3, std::nullopt, std::nullopt}};
  EXPECT_EQ(designText(o),
            "Plans with Pa >= 0.95 at AQL 0.01 and Pa <= 0.1 at RQL 0.1, centering test (C)\n\n"
            "plan          sizes         K                         Pa(AQL)   Pa(RQL)  ASN(AQL)  "
            "ASN(RQL)  largest\n"
            "one stage     21            1.7607                    0.950028  0.095601     21.00  "
            "   21.00       21  <- chosen\n"
            "two stages    none found within the limits that meets both risks\n"
            "three stages  none found within the limits that meets both risks\n\n"
            "The single stage meets both risks with k from 1.7503 to 1.7607 (n = 21).\n"
            "Its operating characteristic: yieldsim-plan oc --n 21 --k 1.7607 --test C --p "
            "0.01,0.1\n");
  EXPECT_EQ(designCsv(o),
            std::string(DESIGN_CSV_HEADER) +
                "1,21,0,0,1.7607000000,0.0000000000,0.0000000000,0.9500280000,0.0956010000,"
                "21.000000,21.000000,21,1\n");
}

// The plan as options: each K with the design's decimals at most, trailing
// zeros dropped, lower and upper apart when they differ.
TEST(DesignReportTest, PlanAsOptionsWithTheDesignsDecimals) {
  exact::Plan plan;
  plan.stageSize = {12, 13, 0};
  plan.lowerK = plan.upperK = {2.0936, 1.83, 1.83};
  EXPECT_EQ(planAsOptions(plan, 4), "--n 12,13 --k 2.0936,1.83");
  plan.lowerK = plan.upperK = {10.0, 1.234567, 1.0};
  EXPECT_EQ(planAsOptions(plan, 6), "--n 12,13 --k 10,1.234567");
  plan.upperK[0] = 9.5;
  EXPECT_EQ(planAsOptions(plan, 2), "--n 12,13 --kl 10,1.23 --ku 9.5,1.23");
}

}  // namespace
}  // namespace yieldsim::core
