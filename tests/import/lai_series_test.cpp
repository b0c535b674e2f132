#include "import/lai_series.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fluxcanopy::importer {
namespace {

TEST(LaiSeries, InterpolatesBetweenNoonsAndHoldsTheEnds) {
  testing::TempDir dir;
  const LaiSeries series = read_lai_file(dir.write(
      "lai.txt", "# date, LAI\r\n2011-08-10,1.0\r\n\r\n20110820, 3.0  \r\n2011-08-30,2\r\n"));
  ASSERT_EQ(series.error, "");
  ASSERT_EQ(series.points.size(), 3u);
  const auto at = [&](const char* stamp) { return lai_at(series.points, *parse_stamp(stamp)); };
  EXPECT_DOUBLE_EQ(at("201101010000"), 1.0);  // before the first date
  EXPECT_DOUBLE_EQ(at("201108101200"), 1.0);
  EXPECT_DOUBLE_EQ(at("201108150000"), 1.0 + 2.0 * 4.5 / 10.0);  // 4.5 of 10 days
  EXPECT_DOUBLE_EQ(at("201108251200"), 2.5);
  EXPECT_DOUBLE_EQ(at("201112310000"), 2.0);  // after the last date
}

TEST(LaiSeries, RejectsLinesThatAreNotDateAndValue) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"2011-08-10 1.0\n", "line 1: expected DATE,VALUE"},
      {"2011-13-10,1.0\n", "line 1: '2011-13-10' is not a date"},
      {"2011-08-10,abc\n", "line 1: 'abc' is not a leaf area index"},
      {"2011-08-10,1\n2011-08-01,2\n", "line 2: dates must increase"},
      {"# nothing\n", "no date and value"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const LaiSeries series = read_lai_file(dir.write("lai.txt", c.text));
    EXPECT_NE(series.error.find(c.error), std::string::npos) << c.text << " gave " << series.error;
  }
}

}  // namespace
}  // namespace fluxcanopy::importer
