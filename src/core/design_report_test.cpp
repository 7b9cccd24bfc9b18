#include "core/design_report.h"

#include <gtest/gtest.h>

#include "core/plan_text.h"
#include "core/single_stage_design.h"
#include "core/stage_rule.h"

namespace yieldsim::core {
namespace {

DesignOutcome singleStageOfTwentyOne() {
  DesignOutcome o;
  o.single.design.plan.stageSize = {21, 0, 0};
  o.single.design.plan.lowerK = o.single.design.plan.upperK = {1.7607, 1.7607, 1.7607};
  o.single.design.paAql = 0.950028;
  o.single.design.paRql = 0.095601;
  o.single.design.asnAql = o.single.design.asnRql = 21.0;
  o.single.lowestK = 1.7503;
  o.single.highestK = 1.7607;
  o.rows = {{1, o.single.design, std::nullopt}};
  return o;
}

// The header says what was searched; a stage count for which the search
// found no plan has a row that says no more than that in the text, and none
// in the CSV, whose every line is a plan.
TEST(DesignReportTest, WhatWasSearchedAndAStageCountWithoutAPlan) {
  DesignOutcome o = singleStageOfTwentyOne();
  o.rows.push_back({2, std::nullopt, std::nullopt});
  o.rows.push_back({3, std::nullopt, std::nullopt});
  EXPECT_EQ(designText(o),
            "Plans with Pa >= 0.95 at AQL 0.01 and Pa <= 0.1 at RQL 0.1, centering test (C)\n"
            "Searched: one stage of every n; two and three stages of any sizes, each stage its "
            "own K; K of 4 decimals\n\n"
            "plan          sizes         K                         Pa(AQL)   Pa(RQL)  ASN(AQL)  "
            "ASN(RQL)  largest\n"
            "one stage     21            1.7607                    0.950028  0.095601     21.00  "
            "   21.00       21  <- chosen\n"
            "two stages    the search found none better than one stage\n"
            "three stages  the search found none better than one stage\n\n"
            "The single stage meets both risks with k from 1.7503 to 1.7607 (n = 21).\n"
            "Its operating characteristic: yieldsim-plan oc --n 21 --k 1.7607 --test C --p "
            "0.01,0.1\n");
  EXPECT_EQ(designCsv(o),
            std::string(DESIGN_CSV_HEADER) +
                "1,21,0,0,1.7607000000,0.0000000000,0.0000000000,0.9500280000,0.0956010000,"
                "21.000000,21.000000,21,1\n");
  o.rows.resize(1);
  o.risks.kDecimals = 2;
  EXPECT_NE(designText(o).find("\nSearched: one stage of every n, K of 2 decimals\n\n"),
            std::string::npos);
}

// With a lot smaller than a plan's largest total that plan has no AOQL or
// ATI: a dash and a line that says why in the text, empty fields in the CSV,
// whose every line keeps its header's fields.
TEST(DesignReportTest, APlanLargerThanTheLotKeepsTheColumns) {
  DesignOutcome o = singleStageOfTwentyOne();
  o.lotSize = 22;
  o.rows.front().lot = DesignRectifying{0.0009431, 0.0263, 21.05};
  DesignedPlan two;
  two.plan.stageSize = {12, 13, 0};
  two.plan.lowerK = two.plan.upperK = {2.0936, 1.8301, 1.8301};
  two.paAql = 0.950015;
  two.paRql = 0.099993;
  two.asnAql = 15.81;
  two.asnRql = 24.09;
  o.rows.push_back({2, two, std::nullopt});
  o.chosenRow = 1;
  const std::string text = designText(o);
  EXPECT_NE(text.find("      21  0.0009431      21.05\n"), std::string::npos) << text;
  EXPECT_NE(text.find("      25          -          -  <- chosen\n"
                      "A plan that may draw more than the lot of 22 has no AOQL or ATI (-).\n"),
            std::string::npos)
      << text;
  const std::string csv = designCsv(o);
  EXPECT_EQ(csv.substr(0, csv.find('\n') + 1),
            "stages,n1,n2,n3,k1,k2,k3,pa_aql,pa_rql,asn_aql,asn_rql,largest_total,chosen,aoql,"
            "aoql_p,ati_aql\n");
  EXPECT_NE(csv.find(",21,0,0.0009431000,0.0263000000,21.050000\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",25,1,,,\n"), std::string::npos) << csv;
}

// Sizes of three digits at three stages, or K of six decimals, widen their
// column so that every row's figures stand under the header's; one decimal
// is "1 decimal".
TEST(DesignReportTest, WideListsWidenTheirColumns) {
  for (const int decimals : {6, 1}) {
    SCOPED_TRACE(decimals);
    DesignOutcome o = singleStageOfTwentyOne();
    o.risks.kDecimals = decimals;
    DesignedPlan three;
    three.plan.stageSize = {127, 145, 216};
    three.plan.lowerK = three.plan.upperK = {2.407201, 2.295079, 2.199395};
    three.paAql = 0.950005;
    o.rows.push_back({2, std::nullopt, std::nullopt});
    o.rows.push_back({3, three, std::nullopt});
    o.chosenRow = 2;
    const std::string text = designText(o);
    EXPECT_NE(text.find(decimals == 1 ? "K of 1 decimal\n" : "K of 6 decimals\n"),
              std::string::npos)
        << text;
    const std::size_t header = text.find("plan          sizes");
    const std::size_t single = text.find("\none stage ") + 1;
    const std::size_t last = text.find("three stages  127");
    ASSERT_NE(header, std::string::npos) << text;
    ASSERT_NE(last, std::string::npos) << text;
    const auto column = [&](std::size_t line, const char* what) {
      return text.find(what, line) - line;
    };
    EXPECT_EQ(column(single, "0.950028"), column(header, "Pa(AQL)")) << text;
    EXPECT_EQ(column(last, "0.950005"), column(header, "Pa(AQL)")) << text;
    EXPECT_EQ(column(last, "2.4"), column(header, "K ")) << text;
  }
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

// The plan in a reader's words: one stage or several, one K per stage or
// lower and upper apart, each K as planAsOptions writes it.
TEST(DesignReportTest, PlanInWordsForAReader) {
  exact::Plan plan;
  plan.stageSize = {10, 0, 0};
  plan.lowerK = plan.upperK = {2.0, 3.0, 3.0};
  EXPECT_EQ(planInWords(plan, 6), "one stage of 10 with K 2");
  plan.stageSize = {12, 13, 5};
  plan.lowerK = plan.upperK = {2.0936, 1.83, 1.5};
  EXPECT_EQ(planInWords(plan, 4), "stages 12, 13, 5 with K 2.0936, 1.83, 1.5");
  plan.upperK[0] = 9.5;
  EXPECT_EQ(planInWords(plan, 2),
            "stages 12, 13, 5 with lower K 2.09, 1.83, 1.5 and upper K 9.5, 1.83, 1.5");
}

// The M-method's plan in words: each M in percent, the sum form or lower and
// upper apart, the check on s named; the k-method's as planInWords.
TEST(DesignReportTest, RuledPlanInWordsNamesTheMsInPercent) {
  RuledPlan p;
  p.plan.stageSize = {10, 10, 0};
  p.plan.lowerK = p.plan.upperK = {2.5, 2.0, 2.0};
  EXPECT_EQ(ruledPlanInWords(p, 4), "stages 10, 10 with K 2.5, 2");
  p.rule.method = exact::AcceptanceMethod::M;
  p.rule.fractions[0].total = 0.0215;
  p.rule.fractions[1].total = 0.055;
  EXPECT_EQ(ruledPlanInWords(p, 4), "stages 10, 10 with M 2.15 %, 5.5 %");
  p.rule.fractions[1].separate = true;
  p.rule.fractions[1].lower = 0.01;
  p.rule.fractions[1].upper = 0.04;
  p.rule.largestSd = 1.5;
  EXPECT_EQ(ruledPlanInWords(p, 4),
            "stages 10, 10 with lower M 2.15 %, 1 % and upper M 2.15 %, 4 %, s at most 1.5");
  p.plan.stageSize = {20, 0, 0};
  p.rule.largestSd.reset();
  EXPECT_EQ(ruledPlanInWords(p, 2), "one stage of 20 with M 2 %");
}

// Where no single stage meets the risks: a grid of K too coarse (500
// observations with K free meet both, no K of one decimal does) is named
// with its remedy, and sizes too small are not.
TEST(DesignReportTest, NoPlanSaysWhetherTheGridOrTheSizesStandInTheWay) {
  DesignRisks grid{exact::LimitTest::Centering, 0.02374, 0.1, 0.03561, 0.01, exact::Sigma::Known};
  grid.kDecimals = 1;
  DesignRisks sizes{exact::LimitTest::Centering, 0.001, 0.05, 0.0012, 0.1};
  for (const auto& [risks, onGrid] : {std::pair{grid, true}, std::pair{sizes, false}}) {
    SCOPED_TRACE(onGrid ? "grid" : "sizes");
    ASSERT_FALSE(designSingleStage(risks).has_value());
    const SingleStageShortfall s = singleStageShortfall(risks);
    EXPECT_EQ(s.paRqlAtLargestN <= risks.beta, onGrid);
    const std::string text = noPlanText(risks, s);
    EXPECT_EQ(text.find("no single stage with K of 1 decimal meets both") != std::string::npos,
              onGrid)
        << text;
    EXPECT_EQ(text.find("; give K more decimals, widen alpha") != std::string::npos, onGrid)
        << text;
    EXPECT_EQ(text.find("would need about") != std::string::npos, !onGrid) << text;
  }
}

}  // namespace
}  // namespace yieldsim::core
