#include "core/risk_verdict.h"

#include "core/design_risks.h"

namespace yieldsim::core {

SettledRisks settledRisks(std::optional<double> aql, std::optional<double> rql,
                          std::optional<double> alpha, std::optional<double> beta) {
  const DesignRisks defaults;
  return {aql, rql, alpha.value_or(defaults.alpha), beta.value_or(defaults.beta)};
}

RiskVerdict producerVerdict(double aql, double alpha, double pa) {
  const double goal = 1.0 - alpha;
  const bool meets = pa >= goal;
  return {aql, pa, goal, meets, meets ? 0.0 : goal - pa};
}

RiskVerdict consumerVerdict(double rql, double beta, double pa) {
  const bool meets = pa <= beta;
  return {rql, pa, beta, meets, meets ? 0.0 : pa - beta};
}

bool TestVerdict::meets() const {
  return (producer || consumer) && (!producer || producer->meets) && (!consumer || consumer->meets);
}

TestVerdict testVerdict(exact::LimitTest test, const SettledRisks& risks,
                        std::optional<double> paAql, std::optional<double> paRql) {
  TestVerdict verdict;
  verdict.test = test;
  if (risks.aql && paAql) verdict.producer = producerVerdict(*risks.aql, risks.alpha, *paAql);
  if (risks.rql && paRql) verdict.consumer = consumerVerdict(*risks.rql, risks.beta, *paRql);
  return verdict;
}

}  // namespace yieldsim::core
