#include "core/risk_verdict.h"

#include <gtest/gtest.h>

namespace yieldsim::core {
namespace {

// The four outcomes of a test at AQL 1 % and RQL 10 % with alpha 0.05 and
// beta 0.1, a Pa on either side of each goal; the shortfall is how far Pa
// lies on the wrong side of its goal.
TEST(RiskVerdictTest, MeetsOrFailsEachRiskByItsShortfall) {
  const SettledRisks risks = settledRisks(0.01, 0.1, 0.05, 0.1);
  const struct {
    const char* name;
    double paAql, paRql;
    bool producerMeets, consumerMeets;
    double producerShort, consumerShort;
  } cases[] = {
      {"meets both", 0.97, 0.08, true, true, 0.0, 0.0},
      {"fails at the AQL", 0.91, 0.08, false, true, 0.04, 0.0},
      {"fails at the RQL", 0.97, 0.13, true, false, 0.0, 0.03},
      {"fails both", 0.90, 0.25, false, false, 0.05, 0.15},
      {"on both goals", 0.95, 0.1, true, true, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TestVerdict v = testVerdict(exact::LimitTest::Variance, risks, c.paAql, c.paRql);
    ASSERT_TRUE(v.producer && v.consumer);
    EXPECT_EQ(v.producer->rate, 0.01);
    EXPECT_EQ(v.producer->goal, 1.0 - 0.05);
    EXPECT_EQ(v.producer->pa, c.paAql);
    EXPECT_EQ(v.producer->meets, c.producerMeets);
    EXPECT_NEAR(v.producer->shortfall, c.producerShort, 1e-15);
    EXPECT_EQ(v.consumer->rate, 0.1);
    EXPECT_EQ(v.consumer->goal, 0.1);
    EXPECT_EQ(v.consumer->meets, c.consumerMeets);
    EXPECT_NEAR(v.consumer->shortfall, c.consumerShort, 1e-15);
    EXPECT_EQ(v.meets(), c.producerMeets && c.consumerMeets);
  }
}

// A risk left blank is the design's default; a rate not given, or one whose
// Pa is not known yet, is not judged, and a test with nothing judged does
// not meet the risks.
TEST(RiskVerdictTest, BlankRisksTakeTheDefaultsAndAbsentRatesAreNotJudged) {
  const SettledRisks blank = settledRisks(0.02, 0.12, std::nullopt, std::nullopt);
  EXPECT_EQ(blank.alpha, 0.05);
  EXPECT_EQ(blank.beta, 0.1);
  EXPECT_EQ(settledRisks(0.02, 0.12, 0.01, 0.2).alpha, 0.01);

  const TestVerdict onlyAql = testVerdict(
      exact::LimitTest::Centering, settledRisks(0.02, std::nullopt, 0.1, std::nullopt), 0.92, 0.5);
  ASSERT_TRUE(onlyAql.producer);
  EXPECT_FALSE(onlyAql.consumer);
  EXPECT_EQ(onlyAql.producer->goal, 0.9);
  EXPECT_TRUE(onlyAql.meets());

  const TestVerdict unknownPa = testVerdict(exact::LimitTest::Centering, blank, std::nullopt, 0.5);
  EXPECT_FALSE(unknownPa.producer);
  ASSERT_TRUE(unknownPa.consumer);
  EXPECT_FALSE(unknownPa.meets());
  EXPECT_NEAR(unknownPa.consumer->shortfall, 0.4, 1e-15);

  EXPECT_FALSE(testVerdict(exact::LimitTest::Centering, blank, std::nullopt, std::nullopt).meets());
}

}  // namespace
}  // namespace yieldsim::core
