#include "common/format.h"

#include <gtest/gtest.h>

#include <string>

namespace yieldsim {
namespace {

TEST(FormatText, AppliesTheCLibraryConversions) {
  EXPECT_EQ(formatText("%5.2lf|%9.7lf|%d|%s", 2.5, 3.4e-06, -4242, "x"), " 2.50|0.0000034|-4242|x");
  EXPECT_EQ(formatText("V-Yield =%6.2lf%%", 100.0), "V-Yield =100.00%");
}

TEST(FormatText, HandlesTextsLongerThanItsFirstBuffer) {
  const std::string word(1000, 'w');
  EXPECT_EQ(formatText("<%s>", word.c_str()), "<" + word + ">");
}

}  // namespace
}  // namespace yieldsim
