#include "core/lot_report.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "exact/fraction_estimate.h"

namespace yieldsim::core {
namespace {

exact::Plan plan(std::array<int, 3> sizes, double k) {
  exact::Plan p;
  p.stageSize = sizes;
  p.lowerK = p.upperK = {k, k, k};
  return p;
}

// A lot with a long right tail: 9 + 0.3 exp(z) at the normal scores of 30.
std::vector<double> rightSkewed(int n) {
  const boost::math::normal standard;
  std::vector<double> x;
  for (int i = 0; i < n; ++i) {
    x.push_back(9.0 + 0.3 * std::exp(quantile(standard, (i + 1 - 0.375) / (n + 0.25))));
  }
  return x;
}

LotReportRequest request(const SpecificationLimits& limits, std::vector<double> values) {
  LotReportRequest r;
  r.plan = plan({30, 0, 0}, 1.5);
  r.limits = limits;
  r.valuesRead = static_cast<long>(values.size());
  r.values = std::move(values);
  return r;
}

// The decision stays the plan's, word for word, and the check follows it:
// the skewed lot warns for an upper limit and is only noted for a lower one.
TEST(LotReportTest, TheWarningStandsBeneathThePlansDecisionForTheUpperLimitOnly) {
  const LotReportRequest upper = request({std::nullopt, 12.0}, rightSkewed(30));
  const LotReport report = reportLot(upper);
  ASSERT_FALSE(report.error.failed()) << report.error.message;
  const std::string judged = judgementText(upper.plan, upper.limits, report.judgement);
  const std::string text = lotReportText(upper, report);
  ASSERT_EQ(text.substr(0, judged.size() + 1), judged + "\n");
  const std::string after = text.substr(judged.size() + 1);
  EXPECT_EQ(after.substr(0, 35), "Normality of the 30 values judged: ");
  const std::size_t second = after.find('\n') + 1;
  EXPECT_EQ(after.substr(second, after.find('\n', second) + 1 - second),
            "Warning: the values do not look normal: the plan's risks do not hold for this "
            "lot's process\n");
  EXPECT_EQ(after.substr(after.find('\n', second) + 1, 36), "Fraction nonconforming above 12: est");
  EXPECT_EQ(report.normality.verdict, NormalityVerdict::TailAtLimit);

  const LotReportRequest lower = request({8.0, std::nullopt}, rightSkewed(30));
  const std::string noted = lotReportText(lower, reportLot(lower));
  EXPECT_EQ(noted.find("Warning"), std::string::npos);
  EXPECT_NE(noted.find("Note: the values do not look normal, but no long tail"), std::string::npos);
}

// Only the values the decision used are checked and drawn: a lot accepted at
// its first stage of 10 with wild values after them, and a lot too short for
// its first stage (every value read, too few to check).
TEST(LotReportTest, ChecksTheValuesTheDecisionUsed) {
  std::vector<double> values = {9.9, 10.1, 10.0, 9.95, 10.05, 10.02, 9.98, 10.0, 9.97, 10.03};
  for (int i = 0; i < 10; ++i) values.push_back(i % 2 ? 50.0 : -50.0);
  LotReportRequest r = request({9.0, 11.0}, values);
  r.plan = plan({10, 10, 0}, 2.0);
  const LotReport accepted = reportLot(r);
  ASSERT_EQ(accepted.judgement.decision, LotDecision::Accept);
  EXPECT_EQ(accepted.valuesJudged, 10);
  EXPECT_EQ(accepted.normality.count, 10);
  EXPECT_EQ(accepted.picture.sorted.size(), 10u);
  EXPECT_EQ(accepted.picture.sorted.back(), 10.1);

  r.values.resize(5);
  r.valuesRead = 5;
  const LotReport shortLot = reportLot(r);
  EXPECT_EQ(shortLot.judgement.decision, LotDecision::TakeMore);
  EXPECT_EQ(shortLot.valuesJudged, 5);
  EXPECT_NE(lotReportText(r, shortLot).find("Warning: too few values to check normality\n"),
            std::string::npos);
}

// The picture's figures: Blom's scores beside the values ascending, a dot
// plot up to 60 values and beyond a histogram of round width whose bins
// hold every value between their edges.
TEST(LotReportTest, ThePicturesFigures) {
  LotReportRequest r60 = request({std::nullopt, 12.0}, rightSkewed(60));
  r60.plan = plan({60, 0, 0}, 1.5);
  const LotReport sixty = reportLot(r60);
  EXPECT_TRUE(sixty.picture.bins.empty());
  ASSERT_EQ(sixty.picture.scores.size(), 60u);
  EXPECT_NEAR(sixty.picture.scores[0], -sixty.picture.scores[59], 1e-12);
  // Phi^-1(0.625 / 60.25).
  EXPECT_NEAR(sixty.picture.scores[0], -2.3125591810669324, 1e-12);

  for (const std::vector<double>& values :
       {rightSkewed(61), rightSkewed(400), std::vector<double>(80, 0.3),
        std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3,
                            1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0, 2.1, 2.2, 2.3, 2.4, 2.5, 2.6,
                            2.7, 2.8, 2.9, 3.0, 3.1, 3.2, 3.3, 3.4, 3.5, 3.6, 3.7, 3.8, 3.9,
                            4.0, 4.1, 4.2, 4.3, 4.4, 4.5, 4.6, 4.7, 4.8, 4.9, 5.0, 5.1, 5.2,
                            5.3, 5.4, 5.5, 5.6, 5.7, 5.8, 5.9, 6.0, 6.1, 6.2, 6.3}}) {
    LotReportRequest r = request({-1.0, 20.0}, values);
    r.plan = plan({static_cast<int>(values.size()), 0, 0}, 1.0);
    const LotReport report = reportLot(r);
    const std::vector<HistogramBin>& bins = report.picture.bins;
    ASSERT_FALSE(bins.empty()) << values.size();
    EXPECT_GE(bins.size(), values.front() == values.back() ? 1u : 5u);
    EXPECT_LE(bins.size(), 40u);
    int total = 0;
    std::size_t v = 0;
    for (std::size_t i = 0; i < bins.size(); ++i) {
      total += bins[i].count;
      if (i > 0) {
        EXPECT_EQ(bins[i].low, bins[i - 1].high);
      }
      for (int k = 0; k < bins[i].count; ++k, ++v) {
        EXPECT_LE(bins[i].low, report.picture.sorted[v]) << i;
        EXPECT_LT(report.picture.sorted[v], bins[i].high) << i;
      }
    }
    EXPECT_EQ(total, static_cast<int>(values.size()));
    const double width = bins[0].high - bins[0].low;
    const double mantissa = width / std::pow(10.0, std::floor(std::log10(width)));
    EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                std::fabs(mantissa - 5) < 1e-9)
        << width;
  }
}

// The estimate beyond each limit from the values the decision used, with
// their s or the known sigma, against an independent computation (mpmath:
// the incomplete beta, and the noncentral t by quadrature and a root; the
// known sigma's by its closed forms): the lot of accept_at_2.txt judged at
// its second stage, a lot that is everywhere within (n - 1)/sqrt(n) s of
// the lower limit (estimate 0, bound not), the same lot with sigma 0.5, and
// a lot too short for its first stage, whose n = 3 gives the closed form
// (2/pi) asin(sqrt(x)).
TEST(LotReportTest, TheFractionNonconformingOfHandMadeLots) {
  const std::vector<double> lotA = {4.1, 4.4, 4.6, 4.7, 4.9, 5.0, 5.3, 5.6};
  const struct {
    const char* name;
    exact::Plan plan;
    std::vector<double> values;
    SpecificationLimits limits;
    std::optional<double> sigma;
    std::optional<TailFraction> below;
    std::optional<TailFraction> above;
  } cases[] = {
      {"accept_at_2",
       plan({5, 5, 0}, 2.0),
       {9.6, 10.4, 9.7, 10.3, 10.0, 10.0, 10.05, 9.95, 10.0, 10.0},
       {9.5, 10.5},
       std::nullopt,
       TailFraction{0.00703637666140633, 0.131541566012972},
       TailFraction{0.00703637666140633, 0.131541566012972}},
      {"lot A with s",
       plan({8, 0, 0}, 1.5),
       lotA,
       {3.5, 6.0},
       std::nullopt,
       TailFraction{0.0, 0.0840511334426652},
       TailFraction{6.75971365798853e-6, 0.117122197954791}},
      {"lot A with sigma 0.5",
       plan({8, 0, 0}, 1.5),
       lotA,
       {3.5, 6.0},
       0.5,
       TailFraction{0.00230589172455381, 0.0192985621227742},
       TailFraction{0.00599810706235198, 0.0384923155388261}},
      {"three values of a first stage of five",
       plan({5, 0, 0}, 1.5),
       {10.2, 9.8, 10.6},
       {std::nullopt, 10.5},
       std::nullopt,
       std::nullopt,
       TailFraction{0.274970275958786, 0.665070355328687}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LotReportRequest r;
    r.plan = c.plan;
    r.limits = c.limits;
    r.values = c.values;
    r.valuesRead = static_cast<long>(c.values.size());
    r.sigma = c.sigma;
    const LotReport report = reportLot(r);
    ASSERT_FALSE(report.error.failed()) << report.error.message;
    ASSERT_TRUE(report.fraction.has_value());
    EXPECT_EQ(report.fraction->count, static_cast<int>(c.values.size()));
    for (const auto& [got, expected] : {std::pair{&report.fraction->belowLower, &c.below},
                                        std::pair{&report.fraction->aboveUpper, &c.above}}) {
      ASSERT_EQ(got->has_value(), expected->has_value());
      if (!*expected) continue;
      EXPECT_NEAR((*got)->estimate, (*expected)->estimate, 1e-10);
      ASSERT_TRUE((*got)->upperBound.has_value());
      EXPECT_NEAR(*(*got)->upperBound, *(*expected)->upperBound, 1e-9);
    }
  }
}

// Measurements near the largest double: a limit can lie farther from the
// mean than a double reaches; the estimate and bound are those of the same
// lot scaled down by a power of two, with s and with a known sigma.
TEST(LotReportTest, TheFractionNonconformingOfALotNearTheLargestDouble) {
  const double scale = std::ldexp(1.0, 1023);
  const std::vector<double> lot = {1.0, -1.0, 1.7, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  for (const std::optional<double> sigma : {std::optional<double>{}, std::optional(0.8)}) {
    SCOPED_TRACE(sigma ? "known sigma" : "s");
    const auto fraction = [&](double by) {
      std::vector<double> values;
      for (double v : lot) values.push_back(v * by);
      LotReportRequest r = request({-1.99 * by, 1.99 * by}, values);
      r.plan = plan({9, 0, 0}, 1.0);
      if (sigma) r.sigma = *sigma * by;
      const LotReport report = reportLot(r);
      EXPECT_FALSE(report.error.failed()) << report.error.message;
      return report.fraction.value_or(FractionNonconforming{});
    };
    const FractionNonconforming small = fraction(1.0);
    const FractionNonconforming large = fraction(scale);
    for (const auto& [got, expected] : {std::pair{large.belowLower, small.belowLower},
                                        std::pair{large.aboveUpper, small.aboveUpper}}) {
      ASSERT_TRUE(got.has_value() && expected.has_value());
      ASSERT_TRUE(expected->upperBound.has_value());
      EXPECT_GT(*expected->upperBound, 0.01);
      EXPECT_NEAR(got->estimate, expected->estimate, 1e-12);
      ASSERT_TRUE(got->upperBound.has_value());
      EXPECT_NEAR(*got->upperBound, *expected->upperBound, 1e-12);
    }
  }
}

// The estimate's text and CSV: a line and a row per limit in use, below
// first; a single value judged with s is its own estimate and has no bound.
TEST(LotReportTest, TheFractionNonconformingAsTextAndCsv) {
  const SpecificationLimits both{9.5, 10.5};
  EXPECT_EQ(fractionText(both, std::nullopt), "");
  EXPECT_EQ(fractionCsv(both, std::nullopt), FRACTION_CSV_HEADER);
  FractionNonconforming f;
  f.count = 12;
  f.belowLower = TailFraction{0.0123, 0.0456};
  f.aboveUpper = TailFraction{0.0, std::nullopt};
  EXPECT_EQ(fractionText(both, f),
            "Fraction nonconforming below 9.5: estimate 0.012300, at most 0.045600 (95 % upper "
            "bound)\n"
            "Fraction nonconforming above 10.5: estimate 0.000000 (its upper bound could not be "
            "computed)\n");
  EXPECT_EQ(fractionCsv(both, f), std::string(FRACTION_CSV_HEADER) +
                                      "lower,9.5,0.0123000000,0.0456000000\n"
                                      "upper,10.5,0.0000000000,\n");
  // A fraction six decimals would show as 0 that is not has two significant
  // digits; 0 itself stays 0.000000.
  f.belowLower = TailFraction{3.2e-9, 1.23e-7};
  f.aboveUpper = TailFraction{0.0, 4.9e-7};
  EXPECT_EQ(fractionText(both, f),
            "Fraction nonconforming below 9.5: estimate 3.2e-09, at most 1.2e-07 (95 % upper "
            "bound)\n"
            "Fraction nonconforming above 10.5: estimate 0.000000, at most 4.9e-07 (95 % upper "
            "bound)\n");

  // Eighty values 0.3, whose s rounding leaves at 4.5e-16, have a quality
  // index of 1.6e15, beyond what the bound's noncentral t takes: the bound
  // there is the one at a smaller index, which is 0 already.
  LotReportRequest equal = request({std::nullopt, 1.0}, std::vector<double>(80, 0.3));
  equal.plan = plan({80, 0, 0}, 2.0);
  const LotReport equalReport = reportLot(equal);
  ASSERT_TRUE(equalReport.fraction.has_value());
  EXPECT_EQ(equalReport.fraction->aboveUpper->estimate, 0.0);
  EXPECT_EQ(equalReport.fraction->aboveUpper->upperBound, 0.0);
  for (int n : {2, 3, 10, 100, 500}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(exact::fractionUpperBound(1000.0, n, exact::Sigma::Unknown), 0.0);
    EXPECT_EQ(exact::fractionUpperBound(-1000.0, n, exact::Sigma::Unknown), 1.0);
  }

  LotReportRequest one = request({std::nullopt, 1.0}, {3.0});
  one.plan = plan({5, 0, 0}, 2.0);
  const LotReport report = reportLot(one);
  ASSERT_TRUE(report.fraction.has_value());
  EXPECT_EQ(report.fraction->aboveUpper->estimate, 1.0);
  const std::string text = lotReportText(one, report);
  EXPECT_EQ(text.substr(text.rfind("Fraction")),
            "Fraction nonconforming above 1: estimate 1.000000 (no upper bound from a single "
            "value)\n");
}

TEST(LotReportTest, ErrorsByField) {
  const struct {
    void (*spoil)(LotReportRequest&);
    const char* field;
  } cases[] = {
      {[](LotReportRequest& r) { r.plan.stageSize[0] = 0; }, "plan"},
      {[](LotReportRequest& r) { r.limits = {}; }, "limits"},
      {[](LotReportRequest& r) {
         r.limits = {12.0, 11.0};
       },
       "limits"},
      {[](LotReportRequest& r) { r.limits.upper = NAN; }, "limits"},
      {[](LotReportRequest& r) { r.sigma = 0.0; }, "sigma"},
      {[](LotReportRequest& r) { r.sigma = INFINITY; }, "sigma"},
      {[](LotReportRequest& r) { r.values[3] = NAN; }, "values"},
      {[](LotReportRequest& r) {
         r.plan.stageSize[1] = 30;
         r.valuesRead = 40;
       },
       "values"},
      {[](LotReportRequest& r) { r.valuesRead = 29; }, "values"},
  };
  for (const auto& c : cases) {
    LotReportRequest r = request({std::nullopt, 12.0}, rightSkewed(30));
    c.spoil(r);
    const LotReport report = reportLot(r);
    EXPECT_EQ(report.error.field, c.field);
    EXPECT_TRUE(report.picture.sorted.empty());
  }
}

}  // namespace
}  // namespace yieldsim::core
