// libFuzzer target: the whole of yieldsim-plan, its option parsing and its
// dispatch to oc, design, judge, convert and robust, run in-process by runPlanCommand on an
// argument vector, with the output in memory. The input is laid out as
// command_input.h says: the arguments, then the bytes judge reads, which are
// both its standard input and the file lot.txt in the command's directory.
//
// Each input must end quickly, so the fuzzer rewrites the arguments first:
// - design with s is bounded to one stage: unless every --sigma of the input
//   says known, every --stages value becomes 1, and with none "--stages 1"
//   follows the first "design" (a design with s over two or three stages
//   takes seconds; with a known sigma all three are searched);
// - design by the M-method is bounded to the known sigma: with a --method
//   of m every --sigma value becomes known, and with none "--sigma known"
//   follows the first "design" (its single stage with s alone, each n with
//   a curve of its own per M, takes up to half a minute);
// - oc by the M-method with s keeps to one and two stages as the costly ones
//   below do (three stages take a tenth of a second per rate), and with
//   --band and --svg to one stage (the band is eleven evaluations per point
//   of every curve);
// - a --threads value that is a whole number other than 1 and 2 becomes 2;
// - a --p value keeps its first MAX_RATES rates;
// - oc with s and --aoql or --svg, and robust with s, keep to one and two
//   stages: --n keeps its first two sizes (the AOQL, the picture's curves or
//   the exact normal figures of every rate, of three stages with s, take
//   seconds under the sanitizers);
// - robust simulates at most MAX_REPLICATIONS replications: a larger whole
//   number of --replications becomes it, and with none "--replications"
//   SEED_REPLICATIONS follows the first "robust".
// A value is rewritten wherever CLI11 would take it ("--stages 3" and
// "--stages=3"), whichever subcommand the input names.
//
// After every input it checks:
// - the status is one of the documented ones: 0, 1 (design: no plan; judge:
//   rejected), 2 (a bad option, value or input) or 3 (judge: more values);
// - every line on the error stream is "yieldsim-plan: " and one line of
//   text with no control character, neither an internal error nor out of
//   memory; status 2 and design's status 1 give exactly one such line and no
//   output, every other status none;
// - the output is complete, one of the command's outputs from its first
//   line to its last: the version, help, the text or CSV of oc (the CSV's
//   figures in range: Pa in 0..1 and the sum of its stages' shares, average
//   stages 1..3), of its AOQL, of design (one chosen plan) or of judge, the
//   simulator's answers, a picture (a whole SVG document), the text or CSV
//   of robust (Pa within its interval in 0..1, the stages' shares summing to
//   it); judge's decision is the status it returns, and beneath it the
//   report: the normality lines and one estimate per limit, each in 0..1, as
//   text, or as the CSV's two blocks after the judgement's rows;
// - a picture written to a file (--svg FILE) is a whole SVG document and the
//   only file that changed; a run that fails changes no file;
// - a design's text ends with the oc command of its chosen plan, and that
//   command, run with --csv, gives at least 1 - alpha at the AQL and at
//   most beta at the RQL;
// - with 0x05 ending the arguments, the same input run on an output that
//   takes only half of what the first run wrote: status 2, the output holds
//   exactly the bytes it took and the errors gain exactly the line of the
//   failed write.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "command_input.h"
#include "core/conversion_request.h"
#include "core/design_report.h"
#include "core/lot_judgement.h"
#include "core/lot_report.h"
#include "core/normality.h"
#include "core/oc_table.h"
#include "core/plan_text.h"
#include "core/process_oc.h"
#include "core/request_text.h"
#include "core/two_limit_table.h"
#include "fuzz_check.h"
#include "plan/plan_command.h"
#include "test_support.h"

const char* const yieldsim::fuzzing::FUZZER_NAME = "plan command";

namespace {

using yieldsim::fuzzing::fail;
using yieldsim::fuzzing::require;

using yieldsim::fuzzing::CommandInput;
using yieldsim::fuzzing::isOptionValue;
using yieldsim::fuzzing::PrivateDirectory;
using yieldsim::testing::StringOutput;
namespace plan = yieldsim::plan;

constexpr const char* LOT_FILE = "lot.txt";
constexpr const char* PREFIX = "yieldsim-plan: ";
constexpr std::size_t MAX_RATES = 6;
constexpr int MAX_REPLICATIONS = 1000;
constexpr const char* SEED_REPLICATIONS = "300";

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Calls `visit(argument, offset)` for every value of option `name`.
template <typename Visit>
void forEachValue(std::vector<std::string>& arguments, const std::string& name, Visit visit) {
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    std::size_t offset = 0;
    if (isOptionValue(arguments, k, name, offset)) visit(arguments[k], offset);
  }
}

void boundArguments(std::vector<std::string>& arguments) {
  bool mMethod = false;
  forEachValue(arguments, "--method", [&](std::string& argument, std::size_t offset) {
    mMethod = mMethod || lower(yieldsim::core::trimBlanks(argument.substr(offset))) == "m";
  });
  if (mMethod && std::find(arguments.begin(), arguments.end(), "design") != arguments.end()) {
    bool given = false;
    forEachValue(arguments, "--sigma", [&](std::string& argument, std::size_t offset) {
      given = true;
      argument = argument.substr(0, offset) + "known";
    });
    if (!given) {
      const auto design = std::find(arguments.begin(), arguments.end(), "design");
      arguments.insert(design + 1, {"--sigma", "known"});
    }
  }
  bool sigmaGiven = false;
  bool allKnown = true;
  forEachValue(arguments, "--sigma", [&](std::string& argument, std::size_t offset) {
    sigmaGiven = true;
    allKnown = allKnown && lower(yieldsim::core::trimBlanks(argument.substr(offset))) == "known";
  });
  const bool knownSigma = sigmaGiven && allKnown;
  const auto design = std::find(arguments.begin(), arguments.end(), "design");
  if (design != arguments.end() && !knownSigma) {
    bool stagesGiven = false;
    forEachValue(arguments, "--stages", [&](std::string& argument, std::size_t offset) {
      stagesGiven = true;
      argument = argument.substr(0, offset) + "1";
    });
    if (!stagesGiven) arguments.insert(design + 1, {"--stages", "1"});
  }
  forEachValue(arguments, "--threads", [](std::string& argument, std::size_t offset) {
    int threads = 0;
    if (!yieldsim::core::settleWholeNumber(argument.substr(offset), "threads", threads).failed() &&
        threads != 1 && threads != 2) {
      argument = argument.substr(0, offset) + "2";
    }
  });
  forEachValue(arguments, "--p", [](std::string& argument, std::size_t offset) {
    std::size_t comma = offset;
    for (std::size_t rates = 1; (comma = argument.find(',', comma)) != std::string::npos; ++rates) {
      if (rates == MAX_RATES) {
        argument.resize(comma);
        break;
      }
      ++comma;
    }
  });
  const auto robust = std::find(arguments.begin(), arguments.end(), "robust");
  if (robust != arguments.end()) {
    bool given = false;
    forEachValue(arguments, "--replications", [&](std::string& argument, std::size_t offset) {
      given = true;
      int replications = 0;
      if (!yieldsim::core::settleWholeNumber(argument.substr(offset), "replications", replications)
               .failed() &&
          replications > MAX_REPLICATIONS) {
        argument = argument.substr(0, offset) + std::to_string(MAX_REPLICATIONS);
      }
    });
    if (!given) arguments.insert(robust + 1, {"--replications", SEED_REPLICATIONS});
  }
  const bool costly = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
    return a == "--aoql" || a == "--svg" || a.rfind("--svg=", 0) == 0 || a == "robust";
  });
  const bool band = std::find(arguments.begin(), arguments.end(), "--band") != arguments.end();
  const bool picture = std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
    return a == "--svg" || a.rfind("--svg=", 0) == 0;
  });
  const bool oneStage = mMethod && band && picture;
  if ((costly || mMethod) && !knownSigma) {
    forEachValue(arguments, "--n", [oneStage](std::string& argument, std::size_t offset) {
      const std::size_t first = argument.find(',', offset);
      const std::size_t second = first == std::string::npos ? first : argument.find(',', first + 1);
      if (oneStage && first != std::string::npos) {
        argument.resize(first);
      } else if (second != std::string::npos) {
        argument.resize(second);
      }
    });
  }
}

struct Outcome {
  int status = -1;
  std::string output;
  std::string errors;
};

Outcome run(const std::vector<std::string>& arguments, const std::string& lot,
            std::size_t outputLimit = StringOutput::NO_LIMIT) {
  Outcome outcome;
  std::istringstream input(lot);
  StringOutput output(outcome.output, outputLimit);
  std::ostringstream errors;
  {
    const PrivateDirectory::Inside inside(PrivateDirectory::instance());
    outcome.status = plan::runPlanCommand(arguments, input, output, errors);
  }
  outcome.errors = errors.str();
  return outcome;
}

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> fieldsOf(std::string_view row) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = row.find(',');
    fields.push_back(row.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    row.remove_prefix(comma + 1);
  }
}

double number(std::string_view field, const std::string& row) {
  const std::string text(field);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  require(!text.empty() && *end == '\0' && std::isfinite(value), "a CSV figure is a number", row);
  return value;
}

// Whether `text` is UTF-8 with no control character (C0, DEL or C1).
bool isText(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      if (lead < 0x20 || lead == 0x7f) return false;
      ++at;
      continue;
    }
    const std::size_t length = lead < 0xc2   ? 0
                               : lead < 0xe0 ? 2
                               : lead < 0xf0 ? 3
                               : lead < 0xf5 ? 4
                                             : 0;
    if (length == 0 || text.size() - at < length) return false;
    char32_t point = lead & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[at + k]);
      if ((next & 0xc0) != 0x80) return false;
      point = (point << 6) | (next & 0x3f);
    }
    constexpr char32_t least[] = {0, 0, 0xa0, 0x800, 0x10000};
    if (point < least[length] || (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff) {
      return false;
    }
    at += length;
  }
  return true;
}

bool startsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

bool isWholeSvg(std::string_view document) {
  return startsWith(document, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ") &&
         document.size() > 7 && document.substr(document.size() - 7) == "</svg>\n" &&
         document.find("</svg>") == document.size() - 7;
}

// Every row of a CSV has as many fields as its header.
void checkCsvShape(const std::vector<std::string_view>& lines, const std::string& output) {
  const std::size_t width = fieldsOf(lines[0]).size();
  require(lines.size() >= 2, "a CSV has a row below its header", output);
  for (const std::string_view line : lines) {
    require(fieldsOf(line).size() == width, "every CSV row has its header's fields",
            std::string(line));
  }
}

void checkOcCsv(const std::vector<std::string_view>& lines, const std::string& output) {
  checkCsvShape(lines, output);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::string row(lines[k]);
    const std::vector<std::string_view> f = fieldsOf(lines[k]);
    const double p = number(f[0], row);
    require(p > 0.0 && p <= 0.5 && (f[1] == "V" || f[1] == "C"), "a row's rate and test", row);
    const double pa = number(f[2], row);
    const double shares = number(f[3], row) + number(f[4], row) + number(f[5], row);
    require(pa >= 0.0 && pa <= 1.0 && std::fabs(shares - pa) <= 2e-10,
            "Pa is in 0..1, the sum of its stages' shares", row);
    const double stages = number(f[6], row);
    require(stages >= 1.0 && stages <= 3.0, "average stages in 1..3", row);
    require(number(f[7], row) >= 1.0, "at least one observation", row);
  }
}

// A share the report gives: a number in 0..1.
void checkShare(std::string_view field, const std::string& row) {
  const double share = number(field, row);
  require(share >= 0.0 && share <= 1.0, "a share of the report is in 0..1", row);
}

// The lines of `text` between empty lines: its blocks.
std::vector<std::vector<std::string_view>> blocksOf(const std::vector<std::string_view>& lines) {
  std::vector<std::vector<std::string_view>> blocks(1);
  for (const std::string_view line : lines) {
    if (line.empty()) {
      blocks.emplace_back();
    } else {
      blocks.back().push_back(line);
    }
  }
  return blocks;
}

// The report beneath judge's text decision: the normality's figures and its
// warning or note, then one estimate per limit, each share in 0..1.
void checkReportText(const std::vector<std::string_view>& report, const std::string& output) {
  std::size_t k = 0;
  if (k < report.size() && startsWith(report[k], "Normality of the ")) ++k;
  if (k < report.size() &&
      (startsWith(report[k], "Warning: ") || startsWith(report[k], "Note: "))) {
    ++k;
  }
  require(k > 0, "the report begins with the normality check", output);
  const std::size_t estimates = report.size() - k;
  require(estimates <= 2, "an estimate per limit", output);
  for (; k < report.size(); ++k) {
    const std::string line(report[k]);
    double estimate = 0.0;
    char side[8] = {};
    require(std::sscanf(line.c_str(), "Fraction nonconforming %7s %*s estimate %lf", side,
                        &estimate) == 2 &&
                (std::string(side) == "below" || std::string(side) == "above") && estimate >= 0.0 &&
                estimate <= 1.0,
            "an estimate beyond a limit, in 0..1", line);
    // The bound: six decimals, or two significant digits where those show 0.
    const std::size_t most = line.find(", at most ");
    if (most != std::string::npos) {
      const std::string_view bound = std::string_view(line).substr(most + 10);
      checkShare(bound.substr(0, bound.find(' ')), line);
    }
  }
}

// The blocks after judge's CSV rows: the normality check's row and a row per
// limit of the estimate.
void checkReportCsv(const std::vector<std::vector<std::string_view>>& blocks,
                    const std::string& output) {
  require(blocks.size() == 3,
          "judge's CSV has the judgement's, the check's and the estimate's "
          "blocks",
          output);
  const std::vector<std::string_view>& normality = blocks[1];
  require(normality.size() == 2 &&
              std::string(normality[0]) + "\n" == yieldsim::core::NORMALITY_CSV_HEADER,
          "the check's block is its header and a row", output);
  checkCsvShape(normality, output);
  const std::vector<std::string_view> check = fieldsOf(normality[1]);
  if (!check[1].empty()) {
    const std::string row(normality[1]);
    checkShare(check[1], row);
    checkShare(check[2], row);
  }
  const std::vector<std::string_view>& fraction = blocks[2];
  require(!fraction.empty() && fraction.size() <= 3 &&
              std::string(fraction[0]) + "\n" == yieldsim::core::FRACTION_CSV_HEADER,
          "the estimate's block is its header and a row per limit", output);
  for (std::size_t k = 1; k < fraction.size(); ++k) {
    const std::string row(fraction[k]);
    const std::vector<std::string_view> f = fieldsOf(fraction[k]);
    require(f.size() == 4 && (f[0] == "lower" || f[0] == "upper"), "an estimate's row", row);
    checkShare(f[2], row);
    if (!f[3].empty()) checkShare(f[3], row);
  }
}

// Judge's decision, from its line, is the status it returns.
void checkJudgement(std::string_view last, int status, const std::string& output, bool csv) {
  int decided = -1;
  if (csv) {
    // The k-method's 7 fields, the M-method's 13.
    const std::size_t fields = fieldsOf(last).size();
    require(startsWith(last, "decision,") && (fields == 7 || fields == 13),
            "judge's CSV ends its rows with its decision", output);
    const std::string_view word = fieldsOf(last).back();
    decided = word == "accept"      ? plan::PLAN_LOT_ACCEPTED
              : word == "reject"    ? plan::PLAN_LOT_REJECTED
              : word == "take_more" ? plan::PLAN_MORE_VALUES_NEEDED
                                    : -1;
  } else if (startsWith(last, "Decision: accept at stage ")) {
    decided = plan::PLAN_LOT_ACCEPTED;
  } else if (last == "Decision: reject") {
    decided = plan::PLAN_LOT_REJECTED;
  } else if (startsWith(last, "Decision: take ")) {
    decided = plan::PLAN_MORE_VALUES_NEEDED;
  }
  require(decided == status, "judge's decision is its status", output);
}

// The oc command that a design's text ends with, run with --csv: the plan
// meets both risks.
void checkDesignedPlan(const std::vector<std::string_view>& lines, const std::string& output) {
  double leastAtAql = 0.0;  // 1 - alpha
  double aql = 0.0;
  double beta = 0.0;
  double rql = 0.0;
  const std::string first(lines.front());
  require(std::sscanf(first.c_str(), "Plans with Pa >= %lf at AQL %lf and Pa <= %lf at RQL %lf",
                      &leastAtAql, &aql, &beta, &rql) == 4,
          "a design's text names its risks", output);
  const std::string lead = "Its operating characteristic: yieldsim-plan ";
  const std::string_view last = lines.back();
  require(startsWith(last, lead), "a design's text ends with its plan's oc command", output);
  std::vector<std::string> arguments;
  std::istringstream words{std::string(last.substr(lead.size()))};
  for (std::string word; words >> word;) arguments.push_back(word);
  arguments.push_back("--csv");
  const Outcome oc = run(arguments, "");
  require(oc.status == plan::PLAN_SUCCESS && oc.errors.empty(), "the designed plan's oc runs",
          oc.errors);
  const std::vector<std::string_view> rows = linesOf(oc.output);
  require(rows.size() == 3, "the designed plan's oc has the AQL and the RQL", oc.output);
  // The risks are printed to six significant digits.
  const double paAql = number(fieldsOf(rows[1])[2], oc.output);
  const double paRql = number(fieldsOf(rows[2])[2], oc.output);
  require(paAql >= leastAtAql * (1 - 1e-6) && paRql <= beta * (1 + 1e-6),
          "the designed plan meets both risks", output + oc.output);
}

// robust's CSV: the rows, Pa within its interval in 0..1 and the sum of its
// stages' shares, then an empty line and the risks, each within its own.
void checkRobustCsv(const std::vector<std::vector<std::string_view>>& blocks,
                    const std::string& output) {
  require(blocks.size() == 2, "robust's CSV is its rows and its risks", output);
  checkCsvShape(blocks[0], output);
  for (std::size_t k = 1; k < blocks[0].size(); ++k) {
    const std::string row(blocks[0][k]);
    const std::vector<std::string_view> f = fieldsOf(blocks[0][k]);
    const double p = number(f[0], row);
    require(p > 0.0 && p <= 0.5 && (f[1] == "V" || f[1] == "C"), "a row's rate and test", row);
    const double pa = number(f[4], row);
    const double low = number(f[5], row);
    const double high = number(f[6], row);
    require(low >= 0.0 && low <= pa && pa <= high && high <= 1.0, "Pa within its interval", row);
    if (!f[7].empty()) checkShare(f[7], row);
    const double shares = number(f[8], row) + number(f[9], row) + number(f[10], row);
    require(std::fabs(shares - pa) <= 1e-9, "Pa is the sum of its stages' shares", row);
    require(number(f[11], row) >= 1.0, "at least one observation", row);
  }
  const std::vector<std::string_view>& risks = blocks[1];
  require(!risks.empty() && std::string(risks[0]) + "\n" == yieldsim::core::PROCESS_RISK_CSV_HEADER,
          "the risks' block has its header", output);
  for (std::size_t k = 1; k < risks.size(); ++k) {
    const std::string row(risks[k]);
    const std::vector<std::string_view> f = fieldsOf(risks[k]);
    require(f.size() == 7 && (f[1] == "aql" || f[1] == "rql"), "a risk's row", row);
    const double risk = number(f[3], row);
    require(number(f[4], row) <= risk + 1e-12 && risk <= number(f[5], row) + 1e-12,
            "a risk within its interval", row);
    checkShare(f[3], row);
  }
}

void checkOutput(const Outcome& outcome) {
  const std::string& output = outcome.output;
  require(!output.empty() && output.back() == '\n' && output.find('\0') == std::string::npos,
          "an output is whole lines of text", output);
  const std::vector<std::string_view> lines = linesOf(output);
  const std::string_view first = lines.front();
  const std::string header(first.data(), first.size() + 1);
  const int status = outcome.status;
  const bool success = status == plan::PLAN_SUCCESS;
  if (startsWith(output, "<?xml")) {
    require(isWholeSvg(output), "a picture is a whole SVG document", output);
    // The lot's picture has judge's decision for its status.
    require(success || output.find("<title>The lot judged") != std::string::npos,
            "a picture other than the lot's is success", output);
  } else if (startsWith(first, "yieldsim-plan ")) {
    require(lines.size() == 1 && success, "the version is one line", output);
  } else if (output.find("\nUsage: yieldsim-plan") != std::string::npos ||
             startsWith(output, "Usage: yieldsim-plan")) {
    require(success, "help is success", output);
  } else if (header == yieldsim::core::OC_CSV_HEADER ||
             startsWith(header,
                        "p,test,pa,pa_stage1,pa_stage2,pa_stage3,avg_stages,"
                        "avg_sample_size,z,aoq,ati")) {
    require(success, "oc's CSV is success", output);
    checkOcCsv(lines, output);
  } else if (header == yieldsim::core::AOQL_CSV_HEADER) {
    require(success && (lines.size() == 2 || lines.size() == 3), "an AOQL row per test", output);
    checkCsvShape(lines, output);
  } else if (startsWith(first, "Exact operating characteristic of the plan --n ") ||
             startsWith(first, "AOQL, ")) {
    require(success, "oc's text is success", output);
  } else if (header == yieldsim::core::PROCESS_CSV_HEADER ||
             header == yieldsim::core::BAND_CSV_HEADER) {
    require(success, "oc's CSV of a process or a band is success", output);
    checkCsvShape(lines, output);
    for (std::size_t k = 1; k < lines.size(); ++k) {
      const std::string row(lines[k]);
      const std::vector<std::string_view> f = fieldsOf(lines[k]);
      const bool isBand = header == yieldsim::core::BAND_CSV_HEADER;
      for (std::size_t c :
           isBand ? std::vector<std::size_t>{1, 3, 5} : std::vector<std::size_t>{5}) {
        checkShare(f[c], row);
      }
      if (isBand) {
        require(number(f[1], row) <= number(f[5], row) + 1e-9 &&
                    number(f[5], row) <= number(f[3], row) + 1e-9,
                "the band holds Pa centred", row);
      }
    }
  } else if (header == yieldsim::core::CONVERT_CSV_HEADER ||
             startsWith(first, "The k-method and the M-method judge alike")) {
    require(success, "convert's output is success", output);
  } else if (startsWith(header, "stages,n1,n2,n3,k1,k2,k3,pa_aql,pa_rql,asn_aql,asn_rql,") ||
             startsWith(header, "stages,n1,n2,n3,m1,m2,m3,pa_aql,pa_rql,asn_aql,asn_rql,")) {
    require(success, "design's CSV is success", output);
    checkCsvShape(lines, output);
    const auto chosen = std::count_if(lines.begin() + 1, lines.end(), [](std::string_view row) {
      return fieldsOf(row)[12] == "1";
    });
    require(chosen == 1, "design's CSV chooses one plan", output);
  } else if (startsWith(first, "Plans with Pa >= ")) {
    require(success && output.find("  <- chosen\n") != std::string::npos,
            "design's text is success and shows its choice", output);
    checkDesignedPlan(lines, output);
  } else if (startsWith(output, "yplan\n\n")) {
    require(success && output.size() > 11 && output.substr(output.size() - 4) == "\n\nQ\n",
            "the simulator's answers end with the pause and the quit", output);
  } else if (header == yieldsim::core::JUDGEMENT_CSV_HEADER ||
             header == yieldsim::core::JUDGEMENT_CSV_HEADER_KNOWN_SIGMA ||
             header == yieldsim::core::M_JUDGEMENT_CSV_HEADER ||
             header == yieldsim::core::M_JUDGEMENT_CSV_HEADER_KNOWN_SIGMA) {
    const std::vector<std::vector<std::string_view>> blocks = blocksOf(lines);
    checkCsvShape(blocks.front(), output);
    checkJudgement(blocks.front().back(), status, output, true);
    checkReportCsv(blocks, output);
  } else if (startsWith(first, "Plan --n ")) {
    // The decision, perhaps followed by the note of values it did not use,
    // then an empty line and the report.
    const auto decision = std::find_if(lines.begin(), lines.end(), [](std::string_view line) {
      return startsWith(line, "Decision: ");
    });
    require(decision != lines.end(), "judge's text has its decision", output);
    checkJudgement(*decision, status, output, false);
    auto report = decision + 1;
    if (report != lines.end() && startsWith(*report, "(") &&
        report->find(" after those the decision used ") != std::string::npos) {
      ++report;
    }
    require(report != lines.end() && report->empty(), "an empty line before the report", output);
    checkReportText({report + 1, lines.end()}, output);
  } else if (startsWith(first, "Simulated operating characteristic of the plan --n ")) {
    require(success, "robust's text is success", output);
  } else if (header == yieldsim::core::PROCESS_OC_CSV_HEADER) {
    require(success, "robust's CSV is success", output);
    checkRobustCsv(blocksOf(lines), output);
  } else {
    fail("an output of no kind the command writes", output);
  }
}

void checkErrors(const Outcome& outcome, std::size_t expectedLines) {
  const std::vector<std::string_view> lines = linesOf(outcome.errors);
  require(outcome.errors.empty() || outcome.errors.back() == '\n', "errors end with a line end",
          outcome.errors);
  require(lines.size() == expectedLines, "the errors have the lines the status says",
          outcome.errors);
  for (const std::string_view line : lines) {
    const std::string text(line);
    require(startsWith(line, PREFIX), "every error line names the program", text);
    require(line.size() > std::char_traits<char>::length(PREFIX), "an error says what", text);
    require(isText(line), "an error line is text, with no control character", text);
    // A file judge cannot read is named first, and its name may be anything.
    const std::string_view what = line.substr(std::char_traits<char>::length(PREFIX));
    const bool unreadFile = what.find(": cannot be read: ") != std::string_view::npos;
    require(unreadFile || (!startsWith(what, "internal error: ") && what != "out of memory"),
            "no internal error", text);
  }
}

// The command's directory after a run that began with `lot` in lot.txt: a
// run with an output (a success, or a decision of judge) may have replaced
// or added one file, with a whole picture; nothing else changed.
void checkFiles(const Outcome& outcome, const std::string& lot) {
  const PrivateDirectory& directory = PrivateDirectory::instance();
  std::vector<std::string> changed;
  bool lotKept = false;
  for (const std::string& name : directory.names()) {
    if (name == LOT_FILE && directory.read(name) == lot) {
      lotKept = true;
    } else {
      changed.push_back(name);
    }
  }
  if (changed.empty()) {
    require(lotKept, "lot.txt stays unless a picture replaced it");
    return;
  }
  require(!outcome.output.empty() && changed.size() == 1,
          "only a run with an output writes a file, and one", changed.front());
  require(isWholeSvg(directory.read(changed.front())), "a file written is a whole picture",
          changed.front());
  require(lotKept || changed.front() == LOT_FILE, "lot.txt stays unless a picture replaced it");
}

void checkOutcome(const Outcome& outcome) {
  switch (outcome.status) {
    case plan::PLAN_BAD_USAGE:
      checkErrors(outcome, 1);
      require(outcome.output.empty(), "a refusal writes no output", outcome.output);
      return;
    case plan::PLAN_SUCCESS:
    case plan::PLAN_MORE_VALUES_NEEDED:
      checkErrors(outcome, 0);
      checkOutput(outcome);
      return;
    case 1:  // PLAN_NO_PLAN and PLAN_LOT_REJECTED
      if (outcome.output.empty()) {
        checkErrors(outcome, 1);
        require(outcome.errors.find("no plan") != std::string::npos,
                "design's status 1 says there is no plan", outcome.errors);
      } else {
        checkErrors(outcome, 0);
        checkOutput(outcome);
      }
      return;
    default:
      fail("a status the command does not document", std::to_string(outcome.status));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  yieldsim::fuzzing::prepareFuzzerArguments(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CommandInput input =
      yieldsim::fuzzing::splitCommandInput({reinterpret_cast<const char*>(data), size});
  boundArguments(input.arguments);
  PrivateDirectory::instance().reset(LOT_FILE, input.file);
  const Outcome outcome = run(input.arguments, input.file);
  checkOutcome(outcome);
  checkFiles(outcome, input.file);
  if (input.failOutput && !outcome.output.empty()) {
    const std::size_t limit = outcome.output.size() / 2;
    const Outcome failed = run(input.arguments, input.file, limit);
    require(failed.status == plan::PLAN_BAD_USAGE, "a failed write is status 2");
    require(failed.output == outcome.output.substr(0, limit),
            "a failed output holds exactly the bytes it took");
    require(failed.errors ==
                outcome.errors + PREFIX + "cannot write to standard output: the write failed\n",
            "a failed write adds exactly its line to the errors", failed.errors);
  }
  return 0;
}
