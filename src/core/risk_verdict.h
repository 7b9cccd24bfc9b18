// The plain verdict of a plan against the risks: whether its acceptance
// probability Pa is at least 1 - alpha at the AQL (the producer's risk) and
// at most beta at the RQL (the consumer's), and by how much it misses. A
// risk left blank is the design's default (DesignRisks), so the verdict and
// the design read a blank risk alike.
//
// Pure functions of their arguments: any of them may be called from several
// threads at once.
#pragma once

#include <optional>
#include <vector>

#include "exact/known_sigma.h"

namespace yieldsim::core {

// The risks as settled: a rate absent when not given, a risk its default
// when left blank.
struct SettledRisks {
  std::optional<double> aql;
  std::optional<double> rql;
  double alpha = 0.0;
  double beta = 0.0;
};

SettledRisks settledRisks(std::optional<double> aql, std::optional<double> rql,
                          std::optional<double> alpha, std::optional<double> beta);

// One risk judged.
struct RiskVerdict {
  double rate = 0.0;       // the AQL or the RQL
  double pa = 0.0;         // the plan's acceptance there
  double goal = 0.0;       // 1 - alpha at the AQL, beta at the RQL
  bool meets = false;      // pa >= goal at the AQL, pa <= goal at the RQL
  double shortfall = 0.0;  // goal - pa at the AQL, pa - goal at the RQL, when not met; else 0
};

RiskVerdict producerVerdict(double aql, double alpha, double pa);
RiskVerdict consumerVerdict(double rql, double beta, double pa);

// The verdict of one test: each risk whose rate is given and whose Pa is
// known.
struct TestVerdict {
  exact::LimitTest test = exact::LimitTest::Centering;
  std::optional<RiskVerdict> producer;
  std::optional<RiskVerdict> consumer;

  // Every risk judged is met (and one is).
  bool meets() const;
};

TestVerdict testVerdict(exact::LimitTest test, const SettledRisks& risks,
                        std::optional<double> paAql, std::optional<double> paRql);

}  // namespace yieldsim::core
