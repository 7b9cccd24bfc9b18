// The design of `yieldsim-plan design` and of the page as one request
// typed: the rates and risks, the test, the stages, sigma, the decimals of K,
// the lot size, the answers for the simulator and the picture. settleDesign
// checks every field and every rule between fields once; runDesign designs
// and gives the text the command prints and the picture of the plans found.
//
// Pure functions of their arguments: any of them may be called from several
// threads at once.
#pragma once

#include <optional>
#include <string>

#include "core/design.h"
#include "core/picture_figures.h"
#include "core/request_text.h"
#include "core/table_request.h"

namespace yieldsim::core {

struct DesignText {
  std::string aql;                      // "aql": a share, 0.01 or 1%
  std::string alpha = "0.05";           // "alpha"
  std::string rql;                      // "rql"
  std::string beta = "0.10";            // "beta"
  std::string test = "C";               // "test": C or V
  std::string stages = "2";             // "stages": search one to this many, 1..3
  std::string threads = "0";            // "threads": tasks at once, 0 for all (the caller's)
  std::string method;                   // "method": k (also "") or m, the rule designed for
  std::optional<std::string> decimals;  // "decimals" of every K (or M), absent for the default
  std::optional<std::string> lotSize;   // "lot_size", absent for no rectifying figures
  std::string sigma = "unknown";        // "sigma"
  bool csv = false;                     // "csv": the plans as CSV
  bool answers = false;                 // "answers": the simulator's answers of the chosen plan
  PictureText picture;
};

struct DesignJob {
  FieldError error;  // the first field at fault, in the order above; nothing else is set then
  DesignRequest request;
  int threads = 0;  // the tasks the caller's executor may run at once, 0 for all
  bool csv = false;
  bool answers = false;
  PictureText picture;
};

DesignJob settleDesign(const DesignText& text, const FieldNamer& names);

struct DesignRun {
  // With no field: no plan meets the risks (noPlan, the message saying how
  // close a single stage comes), or a fault of the core itself.
  FieldError error;
  bool noPlan = false;
  bool cancelled = false;
  DesignResult result;
  std::string text;  // what the command prints: the plans as text or CSV, or the answers
  // The chosen plan beside the others, with the risks marked, when asked for.
  std::optional<PictureRequest> picture;
};

// The design of a settled job (REQUIRES: !job.error.failed()), its
// candidates as tasks of `executor`.
DesignRun runDesign(const DesignJob& job, Executor& executor, const CallControl& control = {});
// The same, its work solved in batches by `runner`.
DesignRun runDesign(const DesignJob& job, DesignWorkRunner& runner,
                    const CallControl& control = {});

}  // namespace yieldsim::core
