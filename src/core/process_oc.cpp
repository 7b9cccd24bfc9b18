#include "core/process_oc.h"

#include <algorithm>
#include <atomic>
#include <boost/math/distributions/binomial.hpp>
#include <boost/random/seed_seq.hpp>
#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "common/format.h"
#include "core/plan_text.h"
#include "exact/two_limit_oc.h"
#include "exact/two_limit_process.h"

namespace yieldsim::core {

const char* const PROCESS_OC_CSV_HEADER =
    "p,test,lower_limit,upper_limit,pa,pa_low,pa_high,pa_normal,pa_stage1,pa_stage2,pa_stage3,"
    "avg_sample_size\n";
const char* const PROCESS_RISK_CSV_HEADER = "test,level,p,risk,risk_low,risk_high,risk_normal\n";

namespace {

constexpr const char* TEXT_HEADER =
    "  test    lower    upper        Pa  95 % interval         normal Pa  difference\n";
constexpr const char* TEXT_ROW = "%*s  %-4s  %7s  %7.3f  %8.6f  %8.6f .. %8.6f  %9s  %10s\n";
constexpr const char* TEXT_RISK =
    "%s risk at the %s %.9g, %s test: %.6f (%.6f .. %.6f) under this process%s\n";
constexpr const char* CSV_ROW = "%.9g,%s,%s,%.10f,%.10f,%.10f,%.10f,%s,%.10f,%.10f,%.10f,%.6f\n";
constexpr const char* CSV_RISK = "%s,%s,%.9g,%.10f,%.10f,%.10f,%s\n";

// A rate as the text shows it: seven decimals when they give it exactly,
// else as the CSV writes it.
std::string rateText(double p) {
  const std::string fixed = formatText("%.7f", p);
  if (std::strtod(fixed.c_str(), nullptr) == p) return fixed;
  return formatText("%.9g", p);
}

// A limit as the text's three decimals show it, without a sign where they
// show 0 (the median of a symmetric process, a rounding below it).
double unsigned0(double x) {
  return std::fabs(x) < 0.0005 ? 0.0 : x;
}

// The smallest of 1, 2, 2.5 and 5 times a power of ten that is at least x,
// at most 0.5.
double roundRateAbove(double x) {
  double power = std::pow(10.0, std::floor(std::log10(x)));
  for (;;) {
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
      if (m * power >= x * (1.0 - 1e-12)) return std::min(0.5, m * power);
    }
    power *= 10.0;
  }
}

// The exact Pa under a normal process; for the variance test a share
// `lowerShare` of p below the lower limit (an even split is the variance
// test's own engine, an uneven one the two-limit engine's).
double normalPaAt(const exact::Plan& plan, exact::LimitTest test, double p, exact::Sigma sigma,
                  exact::OcPrecision precision, double lowerShare = 0.5) {
  exact::OcResult r;
  if (test == exact::LimitTest::Variance && lowerShare != 0.5) {
    exact::TwoLimitPlan two;
    two.sigma = sigma;
    two.plan = plan;
    r = exact::twoLimitOc(two, exact::limitsFromFractions({lowerShare * p, (1.0 - lowerShare) * p}),
                          precision);
  } else {
    r = exact::exactOcAtRate(plan, test, p, sigma, precision);
  }
  // Only checked plans and rates reach here; anything else is a bug.
  if (!r.error.empty()) throw std::logic_error("exact OC: " + r.error);
  return r.figures.acceptance;
}

// "" for a rate the simulation takes, else the one line of its error.
std::string processRateError(double p) {
  const std::string error = exact::rateError(p);
  if (!error.empty()) return error;
  if (p < MIN_PROCESS_RATE) {
    return formatText("a rate under another process must be at least %g", MIN_PROCESS_RATE);
  }
  return "";
}

FieldError requestError(const ProcessOcRequest& r) {
  const std::string plan = exact::planError(r.plan);
  if (!plan.empty()) return {"plan", plan};
  if (r.tests.empty()) return {"tests", "give one test or both"};
  if (r.rates.size() > MAX_PROCESS_RATES) {
    return {"rates", formatText("at most %zu rates", MAX_PROCESS_RATES)};
  }
  for (double p : r.rates) {
    const std::string rate = processRateError(p);
    if (!rate.empty()) return {"rates", rate};
  }
  const std::string process = processError(r.process);
  if (!process.empty()) return {"process", process};
  const std::string gauge = gaugeError(r.gauge);
  if (!gauge.empty()) return {"gauge", gauge};
  if (!hasStandardDeviation(r.process)) {
    if (r.sigma == exact::Sigma::Known) {
      return {"sigma", "a Student t with nu of 2 or less has no standard deviation to know"};
    }
    if (r.gauge.deviation != 0.0 || r.gauge.bias != 0.0) {
      return {"gauge",
              "a gauge is in units of the process's standard deviation, which a Student t with "
              "nu of 2 or less has not"};
    }
  }
  if (!(r.lowerShare >= MIN_PROCESS_SHARE && r.lowerShare <= 1.0 - MIN_PROCESS_SHARE)) {
    return {"lowerShare", formatText("the share below the lower limit must be from %g to %g",
                                     MIN_PROCESS_SHARE, 1.0 - MIN_PROCESS_SHARE)};
  }
  for (const auto& [level, name] : {std::pair{r.aql, "aql"}, std::pair{r.rql, "rql"}}) {
    if (level) {
      const std::string rate = processRateError(*level);
      if (!rate.empty()) return {name, rate};
    }
  }
  if (r.aql && r.rql && !(*r.aql < *r.rql)) return {"rql", "the RQL must be above the AQL"};
  if (r.replications < MIN_PROCESS_REPLICATIONS || r.replications > MAX_PROCESS_REPLICATIONS) {
    return {"replications", formatText("the replications must be from %ld to %ld",
                                       MIN_PROCESS_REPLICATIONS, MAX_PROCESS_REPLICATIONS)};
  }
  return {};
}

// One block's counts: for every row, the replications accepted at each
// stage.
struct BlockTally {
  std::vector<long> accepted;  // rows x 3
};

// Runs the `count` replications of block number `block` on a stream of its
// own.
void runBlock(const ProcessOcRequest& request, const std::vector<ProcessOcRow>& rows, long count,
              std::uint64_t block, BlockTally& tally) {
  const exact::Plan& plan = request.plan;
  const int stages = exact::stagesInPlan(plan);
  std::array<int, 3> cumulative{};
  for (int k = 0; k < stages; ++k) cumulative[k] = exact::cumulativeSize(plan, k + 1);
  const int total = cumulative[stages - 1];
  const bool known = request.sigma == exact::Sigma::Known;
  const bool gauge = request.gauge.deviation != 0.0 || request.gauge.bias != 0.0;

  boost::random::seed_seq seeds{
      static_cast<std::uint32_t>(request.seed), static_cast<std::uint32_t>(request.seed >> 32),
      static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(block >> 32)};
  ProcessEngine engine(seeds);
  ProcessSampler sampler(request.process);
  std::vector<double> x(total);
  tally.accepted.assign(rows.size() * 3, 0);
  std::array<double, 3> lowEnd{};
  std::array<double, 3> highEnd{};
  for (long rep = 0; rep < count; ++rep) {
    sampler.fill(engine, x.data(), total);
    if (gauge) {
      for (int i = 0; i < total; ++i) {
        x[i] += request.gauge.bias + request.gauge.deviation * sampler.normal(engine);
      }
    }
    double sum = 0.0;
    int from = 0;
    for (int k = 0; k < stages; ++k) {
      const int n = cumulative[k];
      for (int i = from; i < n; ++i) sum += x[i];
      from = n;
      const double mean = sum / n;
      double spread = 1.0;  // the process's own, in its standard units
      if (!known) {
        // Squared deviations from the stage's own mean, as a lot is judged.
        double squares = 0.0;
        for (int i = 0; i < n; ++i) {
          const double d = x[i] - mean;
          squares += d * d;
        }
        spread = n > 1 ? std::sqrt(squares / (n - 1)) : 0.0;
      }
      lowEnd[k] = mean - plan.lowerK[k] * spread;
      highEnd[k] = mean + plan.upperK[k] * spread;
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const ProcessOcRow& row = rows[r];
      const bool twoSided = row.test == exact::LimitTest::Variance;
      for (int k = 0; k < stages; ++k) {
        if (highEnd[k] <= row.limits.upper && (!twoSided || row.limits.lower <= lowEnd[k])) {
          ++tally.accepted[r * 3 + k];
          break;
        }
      }
    }
  }
}

std::pair<double, double> clopperPearson(long trials, long successes) {
  using Binomial = boost::math::binomial_distribution<double>;
  const double n = static_cast<double>(trials);
  const double k = static_cast<double>(successes);
  return {Binomial::find_lower_bound_on_p(n, k, 0.025),
          Binomial::find_upper_bound_on_p(n, k, 0.025)};
}

// The figures that follow from the counts of every row: Pa and its
// interval, the expected sample size, the observations drawn, and the risks
// at the AQL and RQL.
void settleFigures(ProcessOcTable& table) {
  const int stages = exact::stagesInPlan(table.plan);
  const double replications = static_cast<double>(table.replications);
  for (ProcessOcRow& row : table.rows) {
    row.accepted = row.atStage[0] + row.atStage[1] + row.atStage[2];
    row.pa = static_cast<double>(row.accepted) / replications;
    std::tie(row.paLow, row.paHigh) = clopperPearson(table.replications, row.accepted);
    std::array<double, 3> shares{};
    for (int k = 0; k < stages; ++k) shares[k] = static_cast<double>(row.atStage[k]) / replications;
    row.expectedSampleSize = exact::figuresFromStages(table.plan, shares).expectedSampleSize;
  }
  table.observations =
      static_cast<long long>(table.replications) * exact::cumulativeSize(table.plan, stages);
  table.risks.clear();
  for (exact::LimitTest test : table.tests) {
    for (const auto& [level, producers] :
         {std::pair{table.aql, true}, std::pair{table.rql, false}}) {
      if (!level) continue;
      for (const ProcessOcRow& row : table.rows) {
        if (row.test != test || row.p != *level) continue;
        ProcessRisk risk;
        risk.test = test;
        risk.producers = producers;
        risk.p = row.p;
        risk.risk = producers ? 1.0 - row.pa : row.pa;
        risk.low = producers ? 1.0 - row.paHigh : row.paLow;
        risk.high = producers ? 1.0 - row.paLow : row.paHigh;
        if (row.normalPa) risk.normalRisk = producers ? 1.0 - *row.normalPa : *row.normalPa;
        table.risks.push_back(risk);
      }
    }
  }
}

ProcessOcTable tableOf(const ProcessOcRequest& request, Executor& executor, CallTracker& tracker) {
  ProcessOcTable table;
  table.plan = request.plan;
  table.tests = request.tests;
  table.sigma = request.sigma;
  table.process = request.process;
  table.gauge = request.gauge;
  table.lowerShare = request.lowerShare;
  table.aql = request.aql;
  table.rql = request.rql;
  table.replications = request.replications;
  table.seed = request.seed;

  std::vector<double> rates = request.rates.empty() ? processRateGrid(request.plan, request.tests,
                                                                      request.sigma, request.rql)
                                                    : request.rates;
  if (request.aql) rates.push_back(*request.aql);
  if (request.rql) rates.push_back(*request.rql);
  std::sort(rates.begin(), rates.end());
  rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
  for (double p : rates) {
    for (exact::LimitTest test : request.tests) {
      ProcessOcRow row;
      row.p = p;
      row.test = test;
      row.limits = processLimits(request.process, test, p, request.lowerShare);
      table.rows.push_back(row);
    }
  }
  std::vector<ProcessOcRow>& rows = table.rows;
  std::vector<std::size_t> exactRows;
  for (std::size_t i = 0; i < rows.size() && request.withNormal; ++i) exactRows.push_back(i);
  const long blocks = (request.replications + PROCESS_BLOCK - 1) / PROCESS_BLOCK;
  std::vector<BlockTally> tallies(blocks);
  const std::size_t tasks = exactRows.size() + static_cast<std::size_t>(blocks);
  std::atomic<std::size_t> done{0};
  executor.forEach(tasks, [&](std::size_t i) {
    tracker.checkpoint();
    if (i < exactRows.size()) {
      ProcessOcRow& row = rows[exactRows[i]];
      row.normalPa = normalPaAt(request.plan, row.test, row.p, request.sigma,
                                exact::OcPrecision::Full, request.lowerShare);
    } else {
      const long block = static_cast<long>(i - exactRows.size());
      const long count = std::min(PROCESS_BLOCK, request.replications - block * PROCESS_BLOCK);
      runBlock(request, rows, count, static_cast<std::uint64_t>(block), tallies[block]);
    }
    tracker.report(static_cast<double>(++done) / static_cast<double>(tasks));
  });

  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (const BlockTally& t : tallies) {
      // A block another executor ran (a part of the table) has no tally here.
      if (t.accepted.empty()) continue;
      for (int k = 0; k < 3; ++k) rows[r].atStage[k] += t.accepted[r * 3 + k];
    }
  }
  settleFigures(table);
  return table;
}

}  // namespace

std::vector<double> processRateGrid(const exact::Plan& plan,
                                    const std::vector<exact::LimitTest>& tests, exact::Sigma sigma,
                                    std::optional<double> rql) {
  // Where the exact normal Pa falls to 1 %: bisection in log p at the
  // engine's coarse precision, plenty for the end of an axis.
  double end = rql ? *rql * 1.05 : 0.0;
  for (exact::LimitTest test : tests) {
    double low = std::log(1e-7);
    double high = std::log(0.5);
    if (normalPaAt(plan, test, 0.5, sigma, exact::OcPrecision::Coarse) > 0.01) {
      end = 0.5;
      break;
    }
    for (int i = 0; i < 16; ++i) {
      const double middle = 0.5 * (low + high);
      if (normalPaAt(plan, test, std::exp(middle), sigma, exact::OcPrecision::Coarse) > 0.01) {
        low = middle;
      } else {
        high = middle;
      }
    }
    end = std::max(end, std::exp(high));
  }
  end = roundRateAbove(end);
  // Each rate the double nearest its twelve digits, so that 0.025 is the
  // 0.025 a person types and meets an AQL or RQL given so.
  std::vector<double> rates;
  for (int i = 1; i <= PROCESS_GRID_RATES; ++i) {
    rates.push_back(
        std::strtod(formatText("%.12g", end * i / PROCESS_GRID_RATES).c_str(), nullptr));
  }
  return rates;
}

ProcessOcResult processOc(const ProcessOcRequest& request, Executor& executor,
                          const CallControl& control) {
  ProcessOcResult result;
  result.error = requestError(request);
  if (result.error.failed()) return result;
  CallTracker tracker(control);
  try {
    result.table = tableOf(request, executor, tracker);
  } catch (const CallTracker::Cancelled&) {
    return ProcessOcResult{{}, true, {}};
  } catch (const std::bad_alloc&) {
    return ProcessOcResult{{"", "out of memory"}, false, {}};
  } catch (const std::exception& e) {
    return ProcessOcResult{{"", std::string("internal error: ") + e.what()}, false, {}};
  }
  return result;
}

ProcessOcTable mergeProcessOc(const std::vector<ProcessOcTable>& parts) {
  ProcessOcTable whole = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) {
    for (std::size_t r = 0; r < whole.rows.size() && r < parts[i].rows.size(); ++r) {
      const ProcessOcRow& row = parts[i].rows[r];
      for (int k = 0; k < 3; ++k) whole.rows[r].atStage[k] += row.atStage[k];
      if (row.normalPa) whole.rows[r].normalPa = row.normalPa;
    }
  }
  settleFigures(whole);
  return whole;
}

std::string processOcText(const ProcessOcTable& t) {
  const int stages = exact::stagesInPlan(t.plan);
  const int total = exact::cumulativeSize(t.plan, stages);
  std::string text = "Simulated operating characteristic of the plan " + planAsOptions(t.plan) +
                     " under a " + processName(t.process) + " process\n";
  text += formatText("(%d stage%s, at most %d observation%s%s; %ld replications, seed %llu)\n",
                     stages, stages == 1 ? "" : "s", total, total == 1 ? "" : "s",
                     t.sigma == exact::Sigma::Known ? ", known sigma" : "", t.replications,
                     static_cast<unsigned long long>(t.seed));
  if (t.gauge.deviation != 0.0 || t.gauge.bias != 0.0) {
    text += formatText(
        "Gauge: an error of deviation %g and a bias of %g process standard deviations added to "
        "every observation\n",
        t.gauge.deviation, t.gauge.bias);
  }
  const bool variance = std::any_of(t.rows.begin(), t.rows.end(), [](const ProcessOcRow& r) {
    return r.test == exact::LimitTest::Variance;
  });
  text += "The limits at the process's quantiles of each rate, in its standard deviations";
  if (variance) {
    text += t.lowerShare == 0.5
                ? "; for V half the rate below the lower limit"
                : formatText("; for V a share %g of the rate below the lower limit", t.lowerShare);
  }
  text += "\n";
  std::vector<std::string> rates;
  int width = 9;
  for (const ProcessOcRow& r : t.rows) {
    rates.push_back(rateText(r.p));
    width = std::max(width, static_cast<int>(rates.back().size()));
  }
  text += formatText("\n%*s", width, "p");
  text += TEXT_HEADER;
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const ProcessOcRow& r = t.rows[i];
    const bool twoSided = r.test == exact::LimitTest::Variance;
    const std::string lower = twoSided ? formatText("%7.3f", unsigned0(r.limits.lower)) : "-";
    const std::string normal = r.normalPa ? formatText("%9.6f", *r.normalPa) : "-";
    const std::string difference = r.normalPa ? formatText("%+10.6f", r.pa - *r.normalPa) : "-";
    text += formatText(TEXT_ROW, width, rates[i].c_str(), testLetter(r.test), lower.c_str(),
                       unsigned0(r.limits.upper), r.pa, r.paLow, r.paHigh, normal.c_str(),
                       difference.c_str());
  }
  if (!t.risks.empty()) text += "\n";
  for (const ProcessRisk& r : t.risks) {
    const std::string normal =
        r.normalRisk ? formatText(", %.6f under a normal one", *r.normalRisk) : "";
    text += formatText(TEXT_RISK, r.producers ? "Producer's" : "Consumer's",
                       r.producers ? "AQL" : "RQL", r.p, testLetter(r.test), r.risk, r.low, r.high,
                       normal.c_str());
  }
  return text;
}

std::string processOcCsv(const ProcessOcTable& t) {
  std::string text = PROCESS_OC_CSV_HEADER;
  const double replications = static_cast<double>(t.replications);
  for (const ProcessOcRow& r : t.rows) {
    const std::string lower =
        r.test == exact::LimitTest::Variance ? formatText("%.10f", r.limits.lower) : "";
    const std::string normal = r.normalPa ? formatText("%.10f", *r.normalPa) : "";
    text +=
        formatText(CSV_ROW, r.p, testLetter(r.test), lower.c_str(), r.limits.upper, r.pa, r.paLow,
                   r.paHigh, normal.c_str(), r.atStage[0] / replications,
                   r.atStage[1] / replications, r.atStage[2] / replications, r.expectedSampleSize);
  }
  return text;
}

std::string processRiskCsv(const ProcessOcTable& t) {
  std::string text = PROCESS_RISK_CSV_HEADER;
  for (const ProcessRisk& r : t.risks) {
    const std::string normal = r.normalRisk ? formatText("%.10f", *r.normalRisk) : "";
    text += formatText(CSV_RISK, testLetter(r.test), r.producers ? "aql" : "rql", r.p, r.risk,
                       r.low, r.high, normal.c_str());
  }
  return text;
}

}  // namespace yieldsim::core
