#include "core/measurement_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/format.h"
#include "core/plan_text.h"

namespace yieldsim::core {
namespace {

// Of a token in a message, at most this many bytes are shown.
constexpr std::size_t SHOWN_BYTES = 40;
// Of the header's names in a message, at most this many.
constexpr std::size_t SHOWN_NAMES = 8;
constexpr std::size_t CHUNK_BYTES = std::size_t{1} << 16;
// Spreadsheets put one before a UTF-8 export; it is no part of the first line.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// The length of the UTF-8 sequence at `at` when it is a character that shows
// as itself, else 0: malformed sequences, C1 controls, and spaces, marks and
// format characters that show as a blank or as nothing at all (a no-break
// space inside a number would look like a separator).
std::size_t visibleCharacterLength(std::string_view text, std::size_t at) {
  char32_t point = 0;
  const std::size_t length = utf8Character(text, at, point);
  if (length == 0) return 0;
  const bool invisible = point <= 0xa0 || point == 0xad || (point >= 0x2000 && point <= 0x200f) ||
                         (point >= 0x2028 && point <= 0x202f) ||
                         (point >= 0x205f && point <= 0x206f) || point == 0x3000 || point == 0xfeff;
  return invisible ? 0 : length;
}

// How a run of fields joined by single commas, all of them non-empty, may be
// read besides as a list.
enum class CommaReading { List, DecimalComma, Thousands, Either };

CommaReading commaReading(std::string_view run) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t comma = run.find(',', at);
    parts.push_back(run.substr(at, comma - at));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  std::string_view first = parts.front();
  if (!first.empty() && (first[0] == '+' || first[0] == '-')) first.remove_prefix(1);
  if (parts.size() < 2 || !isDigits(first)) return CommaReading::List;
  // 10,5 and 1,5e3: a whole part and a fraction, perhaps with an exponent.
  const std::string_view second = parts[1];
  const std::size_t exponent = second.find_first_of("eE");
  std::string_view power = exponent == std::string_view::npos ? "0" : second.substr(exponent + 1);
  if (!power.empty() && (power[0] == '+' || power[0] == '-')) power.remove_prefix(1);
  const bool decimal = parts.size() == 2 && isDigits(second.substr(0, exponent)) && isDigits(power);
  // 1,000 and 1,010.5: groups of three digits, a fraction after the last.
  bool thousands = first.size() <= 3;
  for (std::size_t k = 1; k < parts.size() && thousands; ++k) {
    const std::string_view group = parts[k];
    const bool fraction = k + 1 == parts.size() && group.size() > 3 && group[3] == '.' &&
                          (group.size() == 4 || isDigits(group.substr(4)));
    thousands = isDigits(group.substr(0, 3)) && (group.size() == 3 || fraction);
  }
  if (decimal && thousands) return CommaReading::Either;
  if (decimal) return CommaReading::DecimalComma;
  return thousands ? CommaReading::Thousands : CommaReading::List;
}

// "" when `run` is a list, else why it is refused and how to write it.
std::string ambiguousCommas(std::string_view run) {
  const CommaReading reading = commaReading(run);
  if (reading == CommaReading::List) return "";
  // The number each reading makes of it, when it is short enough to show.
  const bool showable = run.size() <= SHOWN_BYTES;
  std::string decimal = "a number";
  std::string whole = "a number";
  if (showable) {
    decimal.assign(run);
    std::replace(decimal.begin(), decimal.end(), ',', '.');
    whole.assign(run);
    whole.erase(std::remove(whole.begin(), whole.end(), ','), whole.end());
  }
  const std::string separate = "separate values by a blank or by a comma and a blank";
  switch (reading) {
    case CommaReading::DecimalComma:
      return shownToken(run) + " may be " + decimal +
             " with a decimal comma: give --decimal-comma if the comma is the decimal mark, or " +
             separate;
    case CommaReading::Thousands:
      return shownToken(run) + " may be " + whole +
             " with thousands separators: write numbers without them, and " + separate;
    default:
      return shownToken(run) + " may be " + decimal + " with a decimal comma or " + whole +
             " with a thousands separator: write it without the comma, or give --decimal-comma "
             "if the comma is the decimal mark; " +
             separate;
  }
}

// Whether `token` may be the name of a column: it starts with a letter or a
// character beyond ASCII, and is no number at all ("inf").
bool mayBeAName(const std::string& token) {
  const auto c = static_cast<unsigned char>(token.front());
  if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0xc2)) return false;
  char* end = nullptr;
  std::strtod(token.c_str(), &end);
  return end != token.c_str() + token.size();
}

// Whether strtod reads all of `token` as a finite number: a hexadecimal
// one, say, which is no decimal number.
bool readsAsNumber(const std::string& token) {
  char* end = nullptr;
  const double v = std::strtod(token.c_str(), &end);
  return !token.empty() && end == token.c_str() + token.size() && std::isfinite(v);
}

// The separator of a table, from its first row: a tab, else a semicolon, else
// a comma (never with the decimal comma), else ' ' for runs of blanks.
char separatorOf(std::string_view row, bool decimalComma) {
  bool quoted = false;
  bool tab = false;
  bool semicolon = false;
  bool comma = false;
  for (char c : row) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      tab = tab || c == '\t';
      semicolon = semicolon || c == ';';
      comma = comma || c == ',';
    }
  }
  if (tab) return '\t';
  if (semicolon) return ';';
  return comma && !decimalComma ? ',' : ' ';
}

// A field of a table's row: its text unquoted and without the blanks around
// it, and where it starts.
struct Field {
  std::string text;
  std::size_t column = 0;  // from 1
};

// Reads the input line by line; the first error ends it.
class Reader {
 public:
  Reader(const std::string& name, const MeasurementFormat& format, std::size_t keep)
      : name_(name), format_(format), keep_(keep) {
    if (format_.columnNumber > 0) column_ = static_cast<std::size_t>(format_.columnNumber - 1);
  }

  // Takes line `number`, without its line end. Returns false once the
  // reading has failed.
  bool line(std::string_view text, long number) {
    lines_ = number;
    if (number <= format_.skipLines) return true;
    if (number == 1 && text.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK) {
      text.remove_prefix(BYTE_ORDER_MARK.size());
    }
    return table() ? tableLine(text, number) : freeLine(text, number);
  }

  // Ends the reading with `message`, after the input's name.
  bool fail(const std::string& message) {
    reading_ = MeasurementReading{};
    reading_.error = name_ + message;
    return false;
  }

  // Ends a reading that took every line: what only the whole input shows.
  void finish() {
    if (!reading_.error.empty()) return;
    if (format_.skipLines > 0 && lines_ <= format_.skipLines) {
      fail(formatText(": --skip-lines %ld leaves no line to read (the input has %ld)",
                      format_.skipLines, lines_));
    } else if (!format_.columnName.empty() && !headerRead_) {
      fail(formatText(": no header row to find column %s in (the input has no row)",
                      shownToken(format_.columnName).c_str()));
    } else if (!format_.oneList && rows_ >= 2 && rowsAlike_ && rowWidth_ >= 2) {
      fail(
          formatText(": every line holds %zu numbers, as the rows of a table do: pick the column "
                     "of the values with --column NUMBER (or NAME, with a header row), or give "
                     "--one-list if every number is a value of the lot",
                     rowWidth_));
    }
  }

  MeasurementReading result() { return std::move(reading_); }

 private:
  // In a table a column is a field, so a place within its line is a
  // character there.
  bool failAt(long line, std::size_t column, const std::string& what) {
    const char* place = table() ? "character" : "column";
    return fail(formatText(", line %ld, %s %zu: ", line, place, column) + what);
  }

  bool table() const { return !format_.columnName.empty() || format_.columnNumber > 0; }

  bool freeLine(std::string_view text, long line) {
    text = text.substr(0, text.find('#'));
    const long before = reading_.count;
    const auto breaks = [this](char c) {
      return c == ' ' || c == '\t' || c == '\r' || c == ';' || (c == ',' && !format_.decimalComma);
    };
    std::size_t at = 0;
    while (at < text.size()) {
      if (breaks(text[at])) {
        ++at;
        continue;
      }
      // A run of fields joined by single commas, perhaps one number.
      std::size_t end = at;
      while (end < text.size() &&
             !(breaks(text[end]) &&
               (text[end] != ',' || end + 1 == text.size() || breaks(text[end + 1])))) {
        ++end;
      }
      const std::string_view run = text.substr(at, end - at);
      if (!format_.decimalComma && run.find(',') != std::string_view::npos) {
        const std::string refusal = ambiguousCommas(run);
        if (!refusal.empty()) return failAt(line, at + 1, refusal);
      }
      for (std::size_t part = at; part < end;) {
        std::size_t partEnd = part;
        while (partEnd < end && !breaks(text[partEnd])) ++partEnd;
        if (!value(text.substr(part, partEnd - part), line, part + 1)) return false;
        part = partEnd + 1;
      }
      at = end;
    }
    const auto width = static_cast<std::size_t>(reading_.count - before);
    if (width > 0) {
      if (rows_ == 0) rowWidth_ = width;
      rowsAlike_ = rowsAlike_ && width == rowWidth_;
      ++rows_;
    }
    return true;
  }

  bool tableLine(std::string_view text, long line) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos || text[first] == '#') return true;
    if (separator_ == 0) separator_ = separatorOf(text, format_.decimalComma);
    // The first row settles the separator and the number of fields; with no
    // header, when it may be one number with a decimal comma or thousands
    // separators, commas would split every value like it.
    if (separator_ == ',' && format_.columnName.empty() && width_ == 0) {
      const std::size_t last = text.find_last_not_of(" \t");
      const std::string refusal = ambiguousCommas(text.substr(first, last + 1 - first));
      if (!refusal.empty()) return failAt(line, first + 1, refusal);
    }
    if (!splitFields(text, line)) return false;
    if (std::all_of(fields_.begin(), fields_.end(),
                    [](const Field& f) { return f.text.empty(); })) {
      return true;
    }
    if (width_ == 0) {
      width_ = fields_.size();
      widthLine_ = line;
    } else if (fields_.size() > width_) {
      return fail(
          formatText(", line %ld: %zu fields, more than the %zu of line %ld (a separator "
                     "inside a value? quote the value)",
                     line, fields_.size(), width_, widthLine_));
    }
    if (!format_.columnName.empty() && !headerRead_) {
      headerRead_ = true;
      return findColumn(line);
    }
    if (column_ >= fields_.size()) {
      return fail(formatText(", line %ld: %zu field%s, too few for column %zu", line,
                             fields_.size(), fields_.size() == 1 ? "" : "s", column_ + 1));
    }
    const Field& field = fields_[column_];
    return field.text.empty() || value(field.text, line, field.column, column_ + 1);
  }

  // Splits a table's row into fields_.
  bool splitFields(std::string_view row, long line) {
    fields_.clear();
    const bool byBlanks = separator_ == ' ';
    const auto blank = [this](char c) { return c == ' ' || (c == '\t' && separator_ != '\t'); };
    std::size_t at = 0;
    for (;;) {
      while (at < row.size() && blank(row[at])) ++at;
      if (byBlanks && at == row.size()) break;
      Field field;
      field.column = at + 1;
      if (at < row.size() && row[at] == '"') {
        const std::size_t open = at++;
        for (;;) {
          if (at == row.size()) return failAt(line, open + 1, "a quote is not closed on its line");
          if (row[at] == '"' && at + 1 < row.size() && row[at + 1] == '"') {
            field.text += '"';
            at += 2;
          } else if (row[at] == '"') {
            ++at;
            break;
          } else {
            field.text += row[at++];
          }
        }
        field.column = open + 2;
        const std::size_t closed = at;
        while (at < row.size() && blank(row[at])) ++at;
        const bool ends = at == row.size() || (byBlanks ? at > closed : row[at] == separator_);
        if (!ends) return failAt(line, at + 1, "text after the closing quote of a field");
      } else {
        const std::size_t start = at;
        while (at < row.size() && (byBlanks ? !blank(row[at]) : row[at] != separator_)) ++at;
        std::size_t end = at;
        while (end > start && blank(row[end - 1])) --end;
        field.text.assign(row.substr(start, end - start));
      }
      fields_.push_back(std::move(field));
      if (at == row.size()) break;
      if (!byBlanks) ++at;
    }
    return true;
  }

  // Finds the column named in the header row, fields_.
  bool findColumn(long line) {
    std::size_t found = fields_.size();
    for (std::size_t k = 0; k < fields_.size(); ++k) {
      if (fields_[k].text != format_.columnName) continue;
      if (found < fields_.size()) {
        return fail(
            formatText(", line %ld: columns %zu and %zu are both named %s; pick one by its "
                       "number",
                       line, found + 1, k + 1, shownToken(format_.columnName).c_str()));
      }
      found = k;
    }
    if (found == fields_.size()) {
      // A first row of numbers is no header: its numbers are no names to pick by.
      const bool numbers = std::all_of(fields_.begin(), fields_.end(), [&](const auto& f) {
        std::string text = f.text;
        if (format_.decimalComma) std::replace(text.begin(), text.end(), ',', '.');
        return readsAsNumber(text);
      });
      if (numbers) {
        return fail(
            formatText(", line %ld: no column %s: the line holds numbers, not the names "
                       "of a header; give the column's number to --column instead",
                       line, shownToken(format_.columnName).c_str()));
      }
      std::string names;
      for (std::size_t k = 0; k < fields_.size() && k < SHOWN_NAMES; ++k) {
        names += (k == 0 ? "" : ", ") + shownToken(fields_[k].text);
      }
      if (fields_.size() > SHOWN_NAMES) names += ", ...";
      return fail(formatText(", line %ld: no column %s in the header, whose columns are ", line,
                             shownToken(format_.columnName).c_str()) +
                  names);
    }
    column_ = found;
    return true;
  }

  // Takes one token as a value: at `column` of its line, or in the field
  // `field` (from 1) of a table's row.
  bool value(std::string_view token, long line, std::size_t column, std::size_t field = 0) {
    const auto failHere = [&](const std::string& what) {
      if (field == 0) return failAt(line, column, what);
      return fail(formatText(", line %ld, field %zu: ", line, field) + what);
    };
    std::string text(token);
    if (format_.decimalComma) {
      if (text.find('.') != std::string::npos) {
        return failHere(shownToken(token) +
                        ": with --decimal-comma a point is not read (a thousands separator?); "
                        "write numbers with the decimal comma alone");
      }
      std::replace(text.begin(), text.end(), ',', '.');
    }
    double v = 0.0;
    if (!parseFiniteNumber(text, v)) {
      std::string refusal;
      if (!format_.decimalComma && text.find(',') != std::string::npos &&
          text.find(",,") == std::string::npos && text.front() != ',' && text.back() != ',') {
        refusal = ambiguousCommas(text);
      }
      if (refusal.empty() && readsAsNumber(text)) {
        refusal = shownToken(token) + " is not a decimal number (write it in decimal digits)";
      }
      if (refusal.empty()) refusal = shownToken(token) + " is not a finite number";
      // A header row where values were expected: say how to read past it.
      if (reading_.count == 0 && format_.columnName.empty() && mayBeAName(text)) {
        refusal +=
            formatText(" (a header? skip it with --skip-lines %ld, or %s with --column NAME)", line,
                       format_.columnNumber > 0 ? "pick the column by its name"
                                                : "read one column of a table");
      }
      return failHere(refusal);
    }
    if (reading_.values.size() < keep_) reading_.values.push_back(v);
    ++reading_.count;
    return true;
  }

  const std::string& name_;
  const MeasurementFormat& format_;
  const std::size_t keep_;
  MeasurementReading reading_;
  // Of a table:
  char separator_ = 0;         // '\t', ';', ',' or ' ' for runs of blanks; 0 before the first row
  std::size_t width_ = 0;      // the number of fields of the first row, 0 before it
  long widthLine_ = 0;         // the line of the first row
  bool headerRead_ = false;    // the header row, when the column is picked by name
  std::size_t column_ = 0;     // the column's index, from 0
  std::vector<Field> fields_;  // of the row being read
  long lines_ = 0;             // the lines taken so far, skipped ones included
  // Of free text, the lines that hold values: how many, the values on the
  // first, and whether every one holds as many.
  long rows_ = 0;
  std::size_t rowWidth_ = 0;
  bool rowsAlike_ = true;
};

}  // namespace

std::string shownToken(std::string_view token) {
  std::string shown = "'";
  std::size_t at = 0;
  while (at < token.size() && at < SHOWN_BYTES) {
    const auto c = static_cast<unsigned char>(token[at]);
    const std::size_t length = visibleCharacterLength(token, at);
    if (c == '\\') {
      shown += "\\\\";
      ++at;
    } else if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
      ++at;
    } else if (length > 0) {
      shown.append(token.substr(at, length));
      at += length;
    } else {
      shown += formatText("\\x%02x", c);
      ++at;
    }
  }
  if (at == token.size()) return shown + "'";
  return shown + formatText("...' (%zu bytes)", token.size());
}

ByteSource streamSource(std::istream& stream) {
  return [&stream](char* buffer, std::size_t size, std::string& failure) -> std::size_t {
    if (stream.bad() || (stream.fail() && !stream.eof())) {
      failure = "read error";
      return 0;
    }
    if (stream.eof()) return 0;
    stream.read(buffer, static_cast<std::streamsize>(size));
    const auto got = static_cast<std::size_t>(stream.gcount());
    if (got == 0 && (stream.bad() || !stream.eof())) failure = "read error";
    return got;
  };
}

ByteSource fileSource(std::FILE* file) {
  // The reason is taken as the read fails: errno does not last until the
  // next call, after the bytes before the failure have been taken.
  return [file, reason = std::string()](char* buffer, std::size_t size,
                                        std::string& failure) mutable -> std::size_t {
    if (!reason.empty()) {
      failure = reason;
      return 0;
    }
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, size, file);
    if (got < size && std::ferror(file) != 0) {
      reason = errno != 0 ? std::strerror(errno) : "read error";
      if (got == 0) failure = reason;
    }
    return got;
  };
}

MeasurementReading readMeasurements(const ByteSource& source, const std::string& name,
                                    const MeasurementFormat& format, std::size_t keep) {
  Reader reader(name, format, keep);
  std::vector<char> chunk(CHUNK_BYTES);
  std::string line;
  long number = 1;
  std::size_t total = 0;
  for (;;) {
    std::string failure;
    std::size_t got = source(chunk.data(), chunk.size(), failure);
    if (got == 0) {
      if (failure.empty()) break;
      reader.fail(": cannot be read: " + failure);
      return reader.result();
    }
    // The bytes up to the bound are read, so that an error within them is
    // named before the length is.
    const bool beyond = got > MAX_INPUT_BYTES - total;
    if (beyond) got = MAX_INPUT_BYTES - total;
    total += got;
    std::string_view data(chunk.data(), got);
    while (!data.empty()) {
      const std::size_t end = data.find('\n');
      const std::string_view piece = data.substr(0, end);
      if (line.size() + piece.size() > MAX_LINE_BYTES) {
        reader.fail(
            formatText(", line %ld: longer than %zu MiB, more than any line of a lot's "
                       "values",
                       number, MAX_LINE_BYTES >> 20));
        return reader.result();
      }
      line.append(piece);
      if (end == std::string_view::npos) break;
      if (!reader.line(line, number)) return reader.result();
      line.clear();
      ++number;
      data.remove_prefix(end + 1);
    }
    if (beyond) {
      reader.fail(
          formatText(": longer than %zu MiB, more than any lot's values; nothing is judged "
                     "from part of an input",
                     MAX_INPUT_BYTES >> 20));
      return reader.result();
    }
  }
  if (!line.empty() && !reader.line(line, number)) return reader.result();
  reader.finish();
  return reader.result();
}

}  // namespace yieldsim::core
