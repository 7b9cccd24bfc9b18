// Rectifying inspection: every lot a plan rejects is inspected in full and
// its nonconforming items replaced, so a plan both removes nonconforming
// items and costs inspection. For a lot of N items and stage probabilities
// of acceptance P_j at cumulative sample sizes N_j:
//   AOQ(p) = p sum_j P_j (N - N_j) / N   (the outgoing rate)
//   ATI(p) = sum_j P_j N_j + (1 - Pa) N  (items inspected per lot)
// and the AOQL is the largest AOQ over p in (0, 0.5].
//
// The operating characteristic comes from outside, as a function of the
// rate, so the same code serves plans judged with s or with a known sigma
// (docs/exact_oc.md, eq. (28)).
//
// The functions keep no state of their own: safe to call from several
// threads at once when the OcOfRate given is (those of the engine are).
#pragma once

#include <functional>
#include <string>

#include "exact/known_sigma.h"
#include "exact/operating_characteristic.h"
#include "exact/plan.h"

namespace yieldsim::exact {

// The operating characteristic of one plan at the rate p in (0, 0.5].
using OcOfRate = std::function<OcResult(double p)>;

struct RectifyingFigures {
  double aoq = 0.0;  // the average outgoing quality, a rate in [0, p]
  double ati = 0.0;  // the average total inspection, items in [n1, N]
};

struct RectifyingResult {
  RectifyingFigures figures;  // meaningful only when error is empty
  std::string error;          // "" on success, else one line saying what is wrong
};

struct AoqlResult {
  double aoql = 0.0;  // the largest AOQ over (0, 0.5]
  double rate = 0.0;  // the p at which it occurs
  std::string error;  // "" on success, else one line saying what is wrong
};

// Returns "" when `plan` is valid and `lotSize` is at least its largest
// total, else one line that says what is wrong.
std::string lotSizeError(const Plan& plan, int lotSize);

// AOQ and ATI at the rate p from the operating characteristic `oc` of `plan`
// at p; an error for a bad plan, lot size or rate.
RectifyingResult rectifyingAt(const Plan& plan, int lotSize, double p, const OcFigures& oc);

// AOQ and ATI at the rate p, with the operating characteristic from `oc`.
RectifyingResult rectifyingAt(const Plan& plan, int lotSize, double p, const OcOfRate& oc);

// The AOQL of `plan` for lots of `lotSize` and the rate where it occurs: a
// scan of log p from 0.5 down to where p itself falls below the best AOQ
// seen (AOQ <= p, so nothing lower can beat it), then Brent's method on log p
// around every local maximum of the scan. Errors of `oc` are passed on.
AoqlResult averageOutgoingQualityLimit(const Plan& plan, int lotSize, const OcOfRate& oc);

// The same with a cheaper operating characteristic `scanOc` for the scan and
// `oc` for the maximisation and the figures returned.
AoqlResult averageOutgoingQualityLimit(const Plan& plan, int lotSize, const OcOfRate& oc,
                                       const OcOfRate& scanOc);

// The same for `test` and `sigma`; with unknown sigma the scan is at coarse
// precision and the maximisation at full.
AoqlResult averageOutgoingQualityLimit(const Plan& plan, int lotSize, LimitTest test, Sigma sigma);

}  // namespace yieldsim::exact
