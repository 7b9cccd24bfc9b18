/*
 * Turns a whole output file into sections by matching it against a layout, a string of literal
 * text with a placeholder byte where a figure stands. `readAll` lets one `Reader` match the same
 * layout over and over until the content ends or a mismatch stops it. Each match yields its
 * figures as texts in layout order, and a lambda for the format shares them out by position, so a
 * layout and its lambda have to change together.
 */
#include "output_check.h"

#include <cstdio>
#include <cstdlib>

namespace yieldsim::check {
namespace {

// The printed reference rows: rate, two-sided limit, one-sided limit.
struct PrintedRow {
  const char* p;
  const char* zv;
  const char* zc;
};
// These texts go into the layouts as they stand, so one digit more or less in a file is a
// mismatch. Row n fills element n of the arrays in `ReadSection`.
constexpr PrintedRow PRINTED_ROWS[ROWS] = {
    {"0.0000034", "4.645", "4.500"}, {"0.0005000", "3.480", "3.291"},
    {"0.0050000", "2.807", "2.576"}, {"0.0100000", "2.576", "2.326"},
    {"0.0500000", "1.960", "1.645"}, {"0.1000000", "1.645", "1.281"},
};

// Placeholders inside a layout; no written text holds these bytes.
constexpr char INTEGER = '\x01';     // "%d"
constexpr char MULTIPLIER = '\x02';  // "%5.2lf" of 1.00..10.00
constexpr char STAGES = '\x03';      // "%4.2lf" of 1.00..3.00
constexpr char PERCENT = '\x04';     // "%6.2lf" of 0.00..100.00

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// "d.dd" with `whole` digits before the point and no leading zero unless the
// whole part is 0.
bool isFixed2(std::string_view text, std::size_t whole) {
  // The size test comes first and keeps `text[whole]` inside the text. With `whole` 2, "10.00"
  // passes and "05.00" fails on its leading zero.
  if (text.size() != whole + 3 || text[whole] != '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != whole && !isDigit(text[i])) return false;
  }
  return whole == 1 || text[0] != '0';
}

// A right-aligned "%W.2lf" field: blanks, then a fixed-point number that fills
// the rest; returns its value, or -1 when the field is malformed.
double fixedField(std::string_view field) {
  std::size_t blanks = 0;
  while (blanks < field.size() && field[blanks] == ' ') ++blanks;
  // From "  2.00" this leaves "2.00", read with one whole digit. A field of blanks leaves nothing,
  // and the size test below runs first so that `size() - 3` cannot wrap.
  const std::string_view number = field.substr(blanks);
  if (number.size() < 4 || !isFixed2(number, number.size() - 3)) return -1;
  return std::strtod(std::string(number).c_str(), nullptr);
}

std::string shown(std::string_view text) {
  std::string out;
  // The cut to 60 bytes comes before the escaping, so the result can be longer. Without the cast
  // below, bytes from 0x80 up could count as negative and be escaped as control characters.
  for (const char c : text.substr(0, 60)) {
    if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

// Matches `layout` at content[pos...], collecting the placeholder fields.
class Reader {
 public:
  explicit Reader(std::string_view content) : content_(content) {}

  bool atEnd() const { return pos_ == content_.size(); }
  const std::string& error() const { return error_; }

  // Starts where the last match ended, which is how one layout reads successive sections. After a
  // mismatch `pos_` and `fields` stay part-way, so the reader is of no further use except for its
  // error.
  bool match(std::string_view layout, std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < layout.size(); ++i) {
      const char want = layout[i];
      const std::size_t start = pos_;
      switch (want) {
        case INTEGER: {
          // Takes an optional minus and one to six digits, which keeps the later `atoi` in range.
          // Of "1234567" the 7 is left over and fails against the literal text that follows.
          if (pos_ < content_.size() && content_[pos_] == '-') ++pos_;
          const std::size_t digits = pos_;
          while (pos_ < content_.size() && isDigit(content_[pos_]) && pos_ - digits < 6) ++pos_;
          if (pos_ == digits) return fail(start, "an integer");
          if (content_[digits] == '0' && pos_ - digits > 1) return fail(start, "an integer");
          break;
        }
        case MULTIPLIER: {
          const double k = fixedField(take(5));
          // The -1 of a malformed field lies below the range, so this test rejects it too.
          if (k < 1.0 || k > 10.0) return fail(start, "a multiplier 1.00..10.00 (%5.2lf)");
          break;
        }
        case STAGES: {
          const std::string_view field = take(4);
          // No blanks are allowed, as 1.00 to 3.00 already fill the four characters.
          const double s = isFixed2(field, 1) ? fixedField(field) : -1;
          if (s < 1.0 || s > 3.0) return fail(start, "an average 1.00..3.00 (%4.2lf)");
          break;
        }
        case PERCENT: {
          const double y = fixedField(take(6));
          if (y < 0.0 || y > 100.0) return fail(start, "a percentage 0.00..100.00 (%6.2lf)");
          break;
        }
        default:
          if (pos_ >= content_.size() || content_[pos_] != want) {
            // Literal characters, the line end included, lie above PERCENT, the highest
            // placeholder, so the quoted text stops before the next field.
            std::size_t literal = i;
            while (literal < layout.size() && layout[literal] > PERCENT) ++literal;
            std::string quoted = "\"";
            quoted += shown(layout.substr(i, literal - i));
            quoted += '"';
            return fail(start, quoted);
          }
          ++pos_;
          continue;
      }
      fields.emplace_back(content_.substr(start, pos_ - start));
    }
    return true;
  }

 private:
  // Near the end of the content the view is shorter than `n`. `pos_` moves only by what was there,
  // so it never passes the end, where `substr` would throw.
  std::string_view take(std::size_t n) {
    const std::string_view field = content_.substr(pos_, n);
    pos_ += field.size();
    return field;
  }

  bool fail(std::size_t at, const std::string& expected) {
    error_ = "at byte " + std::to_string(at) + ": expected " + expected + ", found \"" +
             shown(content_.substr(at)) + "\"";
    return false;
  }

  std::string_view content_;
  std::size_t pos_ = 0;
  std::string error_;
};

// A byte put in no longer matches the marker, so each `replace` fills the next one to the right. A
// text with fewer than three markers would make `replace` throw.
std::string sizesAndMultipliers(const char* sizes, const char* upper, const char* lower) {
  const std::string i(1, INTEGER);
  const std::string k(1, MULTIPLIER);
  std::string text = sizes;
  text.replace(text.find("%d"), 2, i);
  text.replace(text.find("%d"), 2, i);
  text.replace(text.find("%d"), 2, i);
  for (const char* line : {upper, lower}) {
    std::string l = line;
    for (int n = 0; n < 3; ++n) l.replace(l.find("%k"), 2, k);
    text += l;
  }
  return text;
}

// One section gives 36 fields: 9 sizes and multipliers, then maximum, seed and actual count, then
// 12 averages and 12 percentages.
std::string detailedLayout() {
  std::string layout = "\nSimulated Acceptance Probability for Mean+/-K*Std.Err. Intervals...";
  layout += sizesAndMultipliers("\n1-, 2- & 3-Stage Sample Sizes will be %d, %d & %d.",
                                "\nCorresponding Numerical Values of Upper K = %k, %k & %k.",
                                "\nCorresponding Numerical Values of Lower K = %k, %k & %k.");
  // A hex escape runs on through any hex digits after it, so the character next to a placeholder
  // must not be one.
  layout += "\nMaximum Number of Simulation Replications will be \x01.";
  layout += "\nRandom Number Seed  = \x01";
  layout += "\nActual Number of Simulation Replications = \x01.";
  for (const PrintedRow& row : PRINTED_ROWS) {
    layout += std::string("\nWhen True Nonconformance Rate = ") + row.p + ", ";
    layout += "\n   Avg. Stages (Centering) = \x03";
    layout += "\n & Avg. Stages (Variance)  = \x03";
  }
  layout += "\n\nSimulated Acceptance/Yield Percentages:";
  for (const PrintedRow& row : PRINTED_ROWS) {
    layout += std::string("\nWhen True Nonconformance Rate = ") + row.p +
              ", V-Yield =\x04% at +/-" + row.zv;
    layout += std::string("\nWhen True Nonconformance Rate = ") + row.p +
              ", C-Yield =\x04% below " + row.zc;
  }
  layout += "\n\n";
  return layout;
}

std::string csvLayout() {
  std::string layout =
      sizesAndMultipliers("1-, 2-, 3-Stage Sample Sizes will be, %d, %d, %d.",
                          "\nCorresponding, Numerical Values, of Upper K =, %k, %k, %k.",
                          "\nCorresponding, Numerical Values, of Lower K =, %k, %k, %k.");
  layout += "\n\np,PaC,PaV,ZC,ZVlower,ZVupper";
  for (const PrintedRow& row : PRINTED_ROWS) {
    // The two-sided limit is printed twice, first negated: the first row ends in
    // 4.500,-4.645,4.645.
    layout += std::string("\n") + row.p + ",\x04,\x04," + row.zc + ",-" + row.zv + "," + row.zv;
  }
  layout += "\n\n";
  return layout;
}

// Fields in layout order: three sizes, three upper and three lower multipliers.
void takeSizesAndMultipliers(const std::vector<std::string>& f, std::size_t& i, ReadSection& s) {
  for (int& size : s.stageSize) size = std::atoi(f[i++].c_str());
  for (std::string& k : s.upperK) k = f[i++];
  for (std::string& k : s.lowerK) k = f[i++];
}

// Empty content gives no sections and no error. Sections read before a mismatch stay in the
// result, so only `error` tells whether the file was read whole.
template <typename Fill>
ReadResult readAll(std::string_view content, const std::string& layout, Fill fill) {
  ReadResult result;
  Reader reader(content);
  while (!reader.atEnd()) {
    std::vector<std::string> fields;
    if (!reader.match(layout, fields)) {
      result.error = "section " + std::to_string(result.sections.size() + 1) + " " + reader.error();
      return result;
    }
    ReadSection section;
    const std::string wrong = fill(fields, section);
    if (!wrong.empty()) {
      result.error = "section " + std::to_string(result.sections.size() + 1) + ": " + wrong;
      return result;
    }
    result.sections.push_back(section);
  }
  return result;
}

}  // namespace

ReadResult readDetailedOutput(std::string_view content) {
  static const std::string layout = detailedLayout();
  return readAll(content, layout, [](const std::vector<std::string>& f, ReadSection& s) {
    std::size_t i = 0;
    takeSizesAndMultipliers(f, i, s);
    const std::string& maximum = f[i++];
    s.replications = std::atoi(maximum.c_str());
    s.seed = std::atoi(f[i++].c_str());
    // A pass always completes every replication it was asked for.
    if (f[i++] != maximum) return std::string("actual replications differ from the maximum");
    for (int row = 0; row < ROWS; ++row) {
      s.centeringStages[row] = f[i++];
      s.varianceStages[row] = f[i++];
    }
    // Here variance comes first, while the averages above start with centering. All are texts, so
    // a swap would raise no error.
    for (int row = 0; row < ROWS; ++row) {
      s.varianceYield[row] = f[i++];
      s.centeringYield[row] = f[i++];
    }
    return std::string();
  });
}

ReadResult readCsv(std::string_view content) {
  static const std::string layout = csvLayout();
  return readAll(content, layout, [](const std::vector<std::string>& f, ReadSection& s) {
    std::size_t i = 0;
    takeSizesAndMultipliers(f, i, s);
    for (int row = 0; row < ROWS; ++row) {
      s.centeringYield[row] = f[i++];  // PaC comes before PaV
      s.varianceYield[row] = f[i++];
    }
    return std::string();
  });
}

}  // namespace yieldsim::check
