#include "core/measurement_reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"

namespace yieldsim::core {
namespace {

// The stream is a local that the source refers to; this works because the reading is finished
// before the function returns. The default `keep` of 1000 is above the number of values in any
// table case, so there nothing is dropped unless a test asks for it.
MeasurementReading readText(const std::string& text, const MeasurementFormat& format = {},
                            std::size_t keep = 1000) {
  std::istringstream in(text);
  return readMeasurements(streamSource(in), "lot", format, keep);
}

struct Case {
  std::string text;
  std::vector<double> values;  // when error is ""
  std::string error;
};

// A refused case leaves `values` empty, so the same three checks also prove that an error gives no
// values and a count of 0. Comparing count with the size of `values` holds only while a case has
// no more values than readText keeps.
void expectReadings(const std::vector<Case>& cases, const MeasurementFormat& format = {}) {
  for (const Case& c : cases) {
    // The text goes through shownToken because some cases hold NUL or other bytes that would
    // garble the trace of a failure.
    SCOPED_TRACE(shownToken(c.text));
    const MeasurementReading r = readText(c.text, format);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.values, c.values);
    EXPECT_EQ(r.count, static_cast<long>(c.values.size()));
  }
}

TEST(MeasurementReaderTest, FreeTextIsFiniteNumbersBetweenBlanksTabsSemicolonsAndCommas) {
  expectReadings({
      {"1 2\n\n# all of this is a comment 7\n3, 4\t5 # 6\n", {1, 2, 3, 4, 5}, ""},
      {"1\r\n2\r\n", {1, 2}, ""},
      {"", {}, ""},
      {"1e3 -2.5e-1", {1000, -0.25}, ""},
      {"1;2; 3;", {1, 2, 3}, ""},
      // Commas that cannot belong to a number separate.
      {"9.9,10.1,10.0", {9.9, 10.1, 10.0}, ""},
      {"9.9 ,10.1", {9.9, 10.1}, ""},
      {"1,2,3", {1, 2, 3}, ""},
      {"10,,5", {10, 5}, ""},
      {"1.5,2", {1.5, 2}, ""},
      // A spreadsheet's UTF-8 mark is no part of the first value.
      {"\xEF\xBB\xBF"
       "10.1 9.9",
       {10.1, 9.9},
       ""},
      {"1\nnan\n", {}, "lot, line 2, column 1: 'nan' is not a finite number"},
      {"inf", {}, "lot, line 1, column 1: 'inf' is not a finite number"},
      {"1e999", {}, "lot, line 1, column 1: '1e999' is not a finite number"},
      {"  1.5x", {}, "lot, line 1, column 3: '1.5x' is not a finite number"},
      // Numbers as a person writes them, in decimal digits only.
      {".5 5. -0 +2e+1", {0.5, 5, 0, 20}, ""},
      {"0x10",
       {},
       "lot, line 1, column 1: '0x10' is not a decimal number (write it in decimal "
       "digits)"},
      {"1 0X1p3",
       {},
       "lot, line 1, column 3: '0X1p3' is not a decimal number (write it in "
       "decimal digits)"},
      {"1e", {}, "lot, line 1, column 1: '1e' is not a finite number"},
      {".", {}, "lot, line 1, column 1: '.' is not a finite number"},
      {std::string("9 10\0"
                   "5 11",
                   9),
       {},
       "lot, line 1, column 3: '10\\x005' is not a finite number"},
  });
}

// A comma between digits with no blank may be part of the number: refused
// with what it may mean, rather than read as two values.
TEST(MeasurementReaderTest, CommasThatMayBelongToANumberAreRefused) {
  // The endings of the messages are put together from shared pieces, so that the cases below show
  // only what differs: the place, the token and the number it may mean.
  const std::string separate = "separate values by a blank or by a comma and a blank";
  const std::string decimal =
      " with a decimal comma: give --decimal-comma if the comma is the decimal mark, or " +
      separate;
  const std::string thousands =
      " with thousands separators: write numbers without them, and " + separate;
  // "10,002" fits both readings, 10.002 and 10002, so its message offers both. "100,200,300" is
  // refused although it has more than two numbers, because its groups have three digits. The last
  // token is 1 + 60 + 2 = 63 bytes long: it is cut to the 1 and 39 zeros, and the message says "a
  // number" instead of spelling out so long a value.
  expectReadings({
      {"10,002\n",
       {},
       "lot, line 1, column 1: '10,002' may be 10.002 with a decimal comma or 10002 with a "
       "thousands separator: write it without the comma, or give --decimal-comma if the comma "
       "is the decimal mark; " +
           separate},
      {"9.9\n10,5\n", {}, "lot, line 2, column 1: '10,5' may be 10.5" + decimal},
      {"9.9\t-0,5", {}, "lot, line 1, column 5: '-0,5' may be -0.5" + decimal},
      {"1,5e3", {}, "lot, line 1, column 1: '1,5e3' may be 1.5e3" + decimal},
      {"10,5;11,2", {}, "lot, line 1, column 1: '10,5' may be 10.5" + decimal},
      {"1,010.1", {}, "lot, line 1, column 1: '1,010.1' may be 1010.1" + thousands},
      {"7, 1,000,000", {}, "lot, line 1, column 4: '1,000,000' may be 1000000" + thousands},
      {"100,200,300", {}, "lot, line 1, column 1: '100,200,300' may be 100200300" + thousands},
      {std::string("1") + std::string(60, '0') + ",5",
       {},
       std::string("lot, line 1, column 1: '1") + std::string(39, '0') +
           "...' (63 bytes) may be a number" + decimal},
  });
}

TEST(MeasurementReaderTest, TheDecimalCommaReadsCommasAsDecimalMarks) {
  MeasurementFormat format;
  format.decimalComma = true;
  // "-0,5e1" shows that an exponent may follow a decimal comma: -0.5 times 10 is -5. "10,5,3"
  // stays one token, as the comma separates nothing here, and fails as a number with two decimal
  // marks.
  expectReadings(
      {
          {"10,5;11,2\n9,95 10\t-0,5e1", {10.5, 11.2, 9.95, 10, -5}, ""},
          {"10,5,3", {}, "lot, line 1, column 1: '10,5,3' is not a finite number"},
          {"10,5 1.010,5",
           {},
           "lot, line 1, column 6: '1.010,5': with --decimal-comma a point is not read (a "
           "thousands separator?); write numbers with the decimal comma alone"},
      },
      format);
}

MeasurementFormat byName(const std::string& name, bool decimalComma = false) {
  MeasurementFormat format;
  format.columnName = name;
  format.decimalComma = decimalComma;
  return format;
}

// Leaves columnName empty, so the number alone picks the column; a header then has to be passed
// over with skipLines, or its cell is read as a value.
MeasurementFormat byNumber(long number, long skipLines = 0) {
  MeasurementFormat format;
  format.columnNumber = number;
  format.skipLines = skipLines;
  return format;
}

// Spreadsheet exports: one column of a table, by its name or number.
TEST(MeasurementReaderTest, OneColumnOfATable) {
  const std::string csv = "Part,Diameter,Length\nA1,10.1,5\nA2,9.9,5.1\n";
  // Each case carries its own format, which expectReadings cannot take. The first two read the
  // same text by name and by number with the header skipped, and must agree. In the case with the
  // note, the row ";;" has one separator more than the header and still passes, as it holds no
  // value. The last two have no header, but the point in 10.1 shows that the comma of the first
  // row separates.
  const struct {
    std::string text;
    MeasurementFormat format;
    std::vector<double> values;
  } cases[] = {
      {csv, byName("Diameter"), {10.1, 9.9}},
      {csv, byNumber(2, 1), {10.1, 9.9}},
      {"Teil;Durchmesser\r\nA1;10,1\r\nA2;9,9\r\n", byName("Durchmesser", true), {10.1, 9.9}},
      {"\"Part; no\";\"Diameter\"\n\"A;1\"; \"10,1\"\n", byName("Diameter", true), {10.1}},
      {"\"Part, no\",Diameter\n\"A,1\",\"10.1\"\n\"A \"\"2\"\"\",9.9\n",
       byName("Diameter"),
       {10.1, 9.9}},
      {"Part\tDiameter mm\nA1\t10.1\n", byName("Diameter mm"), {10.1}},
      {"  Part   Diameter\n  A1     10.1\n  A2     9.9\n", byName("Diameter"), {10.1, 9.9}},
      // Blank lines, comment lines, empty cells and rows give no value.
      {"a;b\n1;\n;2\n;;\n\n  # a note, of course\n3;4\n", byName("b"), {2, 4}},
      {"10.1\n9.9\n", byNumber(1), {10.1, 9.9}},
      {"10.1,A\n9.9,B\n", byNumber(1), {10.1, 9.9}},
      {"3,10.1\n4,9\n", byNumber(2), {10.1, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const MeasurementReading r = readText(c.text, c.format);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.values, c.values);
  }
}

TEST(MeasurementReaderTest, ATableThatCannotBeReadRightIsRefused) {
  const struct {
    std::string text;
    MeasurementFormat format;
    std::string error;
  } cases[] = {
      {"Part,Diameter\n1,2\n", byName("Diam"),
       "lot, line 1: no column 'Diam' in the header, whose columns are 'Part', 'Diameter'"},
      {"a,b,c,d,e,f,g,h,i\n", byName("x"),
       "lot, line 1: no column 'x' in the header, whose columns are 'a', 'b', 'c', 'd', 'e', "
       "'f', 'g', 'h', ..."},
      // A first row of numbers is no header to find a name in.
      {"5.1\n5.3\n", byName("x"),
       "lot, line 1: no column 'x': the line holds numbers, not the names of a header; give the "
       "column's number to --column instead"},
      {"101;5,1\n102;5,3\n", byName("Diameter", true),
       "lot, line 1: no column 'Diameter': the line holds numbers, not the names of a header; "
       "give the column's number to --column instead"},
      {"x,x\n1,2\n", byName("x"),
       "lot, line 1: columns 1 and 2 are both named 'x'; pick one by its number"},
      {"a,b,c\n1,2,3\n4,5\n", byNumber(3, 1), "lot, line 3: 2 fields, too few for column 3"},
      // A separator inside a value would shift the columns.
      {"Part,Diameter\nA1,10,1\n", byName("Diameter"),
       "lot, line 2: 3 fields, more than the 2 of line 1 (a separator inside a value? quote the "
       "value)"},
      // A place within a row is a character there: a column is a field.
      {"a,b\n\"1,2\n", byName("a"), "lot, line 2, character 1: a quote is not closed on its line"},
      {"a,b\n\"1\"x,2\n", byName("a"),
       "lot, line 2, character 4: text after the closing quote of a field"},
      {"Part,Diameter\nA1,10.1\n", byNumber(2),
       "lot, line 1, field 2: 'Diameter' is not a finite number (a header? skip it with "
       "--skip-lines 1, or pick the column by its name with --column NAME)"},
      // With no header to count fields by, a first row that may be one number
      // with a decimal comma is not split at it.
      {"10,1\n9,9\n", byNumber(1),
       "lot, line 1, character 1: '10,1' may be 10.1 with a decimal comma: give --decimal-comma if "
       "the comma is the decimal mark, or separate values by a blank or by a comma and a blank"},
      {"a;b\n1;10,5\n", byName("b"),
       "lot, line 2, field 2: '10,5' may be 10.5 with a decimal comma: give --decimal-comma if "
       "the comma is the decimal mark, or separate values by a blank or by a comma and a blank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const MeasurementReading r = readText(c.text, c.format);
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(r.values.empty());
  }
}

// Lines that all hold as many numbers look like a table: part numbers beside
// values would otherwise make a lot of all the numbers.
TEST(MeasurementReaderTest, LinesOfAsManyNumbersAreATableUnlessOneList) {
  const std::string table = "101 5.1\n102 5.3\n# a comment\n\n103 4.9\n";
  const std::string refusal =
      "lot: every line holds 2 numbers, as the rows of a table do: pick the column of the values "
      "with --column NUMBER (or NAME, with a header row), or give --one-list if every number is a "
      "value of the lot";
  expectReadings({
      {table, {}, refusal},
      {"9.9 10 10.1\n10 9.8 10.2\n",
       {},
       "lot: every line holds 3 numbers, as the rows of a table do: pick the column of the values "
       "with --column NUMBER (or NAME, with a header row), or give --one-list if every number is a "
       "value of the lot"},
      // One line of several values, lines of one, or lines of different
      // lengths are a list as before.
      {"9.9 10 10.1 10.2", {9.9, 10, 10.1, 10.2}, ""},
      {"9.9\n10\n10.1\n", {9.9, 10, 10.1}, ""},
      {"9.9 10 10.1\n10 9.8\n", {9.9, 10, 10.1, 10, 9.8}, ""},
  });
  MeasurementFormat oneList;
  oneList.oneList = true;
  expectReadings({{table, {101, 5.1, 102, 5.3, 103, 4.9}, ""}}, oneList);
  MeasurementFormat second;
  second.columnNumber = 2;
  expectReadings({{table, {5.1, 5.3, 4.9}, ""}}, second);
}

// Options that leave the reader nothing to read are refused, not taken for
// a lot still short of values.
TEST(MeasurementReaderTest, NoLineLeftOrNoHeaderRowIsRefused) {
  MeasurementFormat skip;
  skip.skipLines = 100;
  expectReadings({{"10.1\n9.9\n10\n",
                   {},
                   "lot: --skip-lines 100 leaves no line to read (the input "
                   "has 3)"},
                  {"", {}, "lot: --skip-lines 100 leaves no line to read (the input has 0)"}},
                 skip);
  expectReadings({{"# only a comment\n\n",
                   {},
                   "lot: no header row to find column 'x' in (the "
                   "input has no row)"}},
                 byName("x"));
  // Skipping the header of a column picked by number leaves its rows.
  MeasurementFormat header = byNumber(1, 1);
  expectReadings({{"x\n1\n", {1}, ""}}, header);
}

TEST(MeasurementReaderTest, AHeaderIsSkippedByLinesOrNamedAsSuch) {
  const std::string text = "Lot 7, 12 May\n\n10.1 9.9\n";
  // The advice about a header is expected because the first token fails before any value has been
  // read; the last check of this test covers the opposite case.
  EXPECT_EQ(readText(text).error,
            "lot, line 1, column 1: 'Lot' is not a finite number (a header? skip it with "
            "--skip-lines 1, or read one column of a table with --column NAME)");
  MeasurementFormat skip;
  skip.skipLines = 1;
  const MeasurementReading r = readText(text, skip);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.values, (std::vector<double>{10.1, 9.9}));
  // Not after a value: a word there is a slip, not a header.
  EXPECT_EQ(readText("10.1\nabc\n").error, "lot, line 2, column 1: 'abc' is not a finite number");
}

TEST(MeasurementReaderTest, TokensAreShownEscapedAndCut) {
  // The limit of 40 bytes does not split a character: 39 letters and a two-byte µ make 41 bytes,
  // yet the token is shown whole, without "..." or a length.
  const struct {
    std::string token;
    std::string shown;
  } cases[] = {
      {"o5", "'o5'"},
      {"\x1b[2J10", "'\\x1b[2J10'"},
      {"a\\b", "'a\\\\b'"},
      {"10\xC2\xB5m", "'10\xC2\xB5m'"},  // µ shows as itself
      {"1\xC2\xA0"
       "010",
       "'1\\xc2\\xa0010'"},  // a no-break space does not
      {"\xE2\x80\xAE"
       "01",
       "'\\xe2\\x80\\xae01'"},  // nor a right-to-left override
      {"\xC2\x9B"
       "1",
       "'\\xc2\\x9b1'"},             // nor a C1 control
      {"\xFF\xC3", "'\\xff\\xc3'"},  // nor bytes that are no UTF-8
      {std::string(1 << 20, '7'), std::string("'") + std::string(40, '7') + "...' (1048576 bytes)"},
      {std::string(39, 'a') + "\xC2\xB5", std::string("'") + std::string(39, 'a') + "\xC2\xB5'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shownToken(c.token), c.shown) << c.shown;
  }
  // In a message: one line, whatever the token holds.
  const MeasurementReading r = readText("10 \x1b[1mtitle\x07" + std::string(100000, 'x') + "\n");
  // The cut counts bytes of the token, not of its escaped form: the escape character, "[1m",
  // "title" and \x07 make 1 + 3 + 5 + 1 = 10 bytes, which leaves room for 30 of the x. The full
  // length is 10 + 100000.
  EXPECT_EQ(r.error, "lot, line 1, column 4: '\\x1b[1mtitle\\x07" + std::string(30, 'x') +
                         "...' (100010 bytes) is not a finite number");
}

TEST(MeasurementReaderTest, OnlyTheValuesToKeepAreKeptAndAllAreCounted) {
  const MeasurementReading r = readText("1 2 3\n4 5 6 7\n", {}, 2);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.values, (std::vector<double>{1, 2}));
  EXPECT_EQ(r.count, 7);
  // A bad value after those kept still stops all.
  const MeasurementReading bad = readText("1 2 3\n4 x 6\n", {}, 2);
  EXPECT_EQ(bad.error, "lot, line 2, column 3: 'x' is not a finite number");
  EXPECT_TRUE(bad.values.empty());
  EXPECT_EQ(bad.count, 0);
}

TEST(MeasurementReaderTest, AnInputThatCannotBeReadIsNamedWithTheReason) {
  std::istringstream bad("10 11\n");
  // The bytes are there to be read, but the state is already bad: the reader must report that and
  // not take the stream for an empty input.
  bad.setstate(std::ios::badbit);
  EXPECT_EQ(readMeasurements(streamSource(bad), "standard input", {}, 10).error,
            "standard input: cannot be read: read error");

  testing::TempDirectory dir;
  const std::string path = dir.path().string();
  // On Linux a directory opens for reading without complaint and only the first read fails, so the
  // error has to come out of fileSource and not out of fopen.
  std::FILE* directory = std::fopen(path.c_str(), "rb");
  ASSERT_NE(directory, nullptr);
  const MeasurementReading r = readMeasurements(fileSource(directory), path, {}, 10);
  // The source does not close the file, so the test does, after the reading is done.
  std::fclose(directory);
  EXPECT_EQ(r.error, path + ": cannot be read: Is a directory");
}

// A source of `pattern` over and over, counting what it gave.
ByteSource endless(const std::string& pattern, std::size_t& given) {
  // `given` is both the count that the test checks and the position in the pattern, so the pattern
  // runs on unbroken between calls: after 20 bytes of a 17-byte pattern the next call starts at
  // index 3. It is held by reference and must outlive the source. The source never returns 0 for a
  // buffer with room, so only the reader's own bounds can end the reading.
  return [pattern, &given](char* buffer, std::size_t size, std::string&) {
    for (std::size_t k = 0; k < size; ++k) buffer[k] = pattern[(given + k) % pattern.size()];
    given += size;
    return size;
  };
}

// Reading stops at a bound whatever the input holds, and says which.
TEST(MeasurementReaderTest, EndlessInputEndsAtABound) {
  // The comment lines are short, so they pass the line limit and run into the limit of the whole
  // input. The other two patterns have no newline and reach the line limit first. The NUL pattern
  // is built by length, because the literal "\0" would give an empty string and a division by zero
  // in the modulo.
  const struct {
    std::string pattern;
    std::string error;
    std::size_t bound;
  } cases[] = {
      {"# a comment line\n",
       "endless: longer than 64 MiB, more than any lot's values; nothing is judged from part of "
       "an input",
       MAX_INPUT_BYTES},
      {"7", "endless, line 1: longer than 1 MiB, more than any line of a lot's values",
       MAX_LINE_BYTES},
      {std::string(1, '\0'),
       "endless, line 1: longer than 1 MiB, more than any line of a lot's values", MAX_LINE_BYTES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::size_t given = 0;
    const MeasurementReading r = readMeasurements(endless(c.pattern, given), "endless", {}, 10);
    EXPECT_EQ(r.error, c.error);
    EXPECT_GE(given, c.bound);
    // The reader may overshoot a bound by at most 64 KiB, so a source without end costs little
    // more than the bound itself.
    EXPECT_LE(given, c.bound + (std::size_t{1} << 16));
  }
}

TEST(MeasurementReaderTest, TheLongestInputIsReadAndOneByteMoreIsNot) {
  // 2 + 61 + 1 = 64 bytes, which divides 64 MiB exactly, so the text below ends right at the limit
  // with a whole line; another length would fail the assertion on the size.
  const std::string line = "10" + std::string(61, ' ') + "\n";
  std::string text;
  while (text.size() < MAX_INPUT_BYTES) text += line;
  ASSERT_EQ(text.size(), MAX_INPUT_BYTES);
  const MeasurementReading whole = readText(text);
  EXPECT_EQ(whole.error, "");
  // One value per line makes 67108864 / 64 = 1048576 values, far more than readText keeps, so the
  // count is checked and not the values.
  EXPECT_EQ(whole.count, static_cast<long>(MAX_INPUT_BYTES / line.size()));
  // The added byte would be a good value by itself; the refusal comes from the size alone and
  // drops the million values before it.
  EXPECT_EQ(readText(text + "1").error,
            "lot: longer than 64 MiB, more than any lot's values; nothing is judged from part of "
            "an input");
}

}  // namespace
}  // namespace yieldsim::core
