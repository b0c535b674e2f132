#include "app/output_names.h"

#include <gtest/gtest.h>

namespace fluxcanopy {
namespace {

TEST(OutputNames, DefaultRunNames) {
  RunSettings s;
  s.met = "C:\\data\\site.2010.csv";
  s.out_dir = "D:/out";
  const OutputNames names = build_output_names(s);
  EXPECT_EQ(names.physical, "D:/out/site.2010.Inv.Physical_30Hours.csv");
  EXPECT_EQ(names.physiological,
            "D:/out/site.2010.Inv.Physiological_30Hours_BallBerry_dPF1997.big_mw008.csv");
  EXPECT_EQ(names.daily_conductance, "D:/out/site.2010.Inv_DailyPRM_mw030.csv");
  EXPECT_EQ(names.daily_parameters,
            "D:/out/site.2010.Inv_DailyPRM_BallBerry_dPF1997.big_mw008.csv");
  EXPECT_EQ(names.daily_leaf_parameters,
            "D:/out/site.2010.Inv_DailyLeafPRM_BallBerry_dPF1997.big_mw008.csv");
  EXPECT_EQ(names.statistics, "D:/out/site.2010.Inv_statistics_BallBerry_dPF1997.big_mw008.csv");
}

TEST(OutputNames, Pieces) {
  struct StemCase {
    const char* met;
    const char* stem;
  };
  const StemCase stems[] = {{"site.csv", "site"},          {"/a/b/site.2010.csv", "site.2010"},
                            {"C:\\a/b\\site.txt", "site"}, {"/a\\b/site", "site"},
                            {"/a.b/site", "site"},         {"noext", "noext"}};
  for (const StemCase& c : stems) EXPECT_EQ(data_set_stem(c.met), c.stem) << c.met;

  EXPECT_EQ(mode_tag(0), "Inv");
  EXPECT_EQ(mode_tag(1), "Fwd");
  EXPECT_EQ(mode_tag(2), "Fwd.cp");
  EXPECT_EQ(mode_tag(-1), "Fwd.cp");
  EXPECT_EQ(stomatal_tag(0), "BallBerry");
  EXPECT_EQ(stomatal_tag(1), "Leuning");
  struct ModelTagCase {
    int photosynthesis_functions;
    int canopy_structure;
    const char* tag;
  };
  const ModelTagCase model_tags[] = {
      {10, 1, "C4.two"}, {7, 2, ".multi.b"}, {5, 3, "KK2007.multi.t"}, {0, 9, "dPF1997"}};
  for (const ModelTagCase& c : model_tags) {
    std::string tag = photosynthesis_tag(c.photosynthesis_functions);
    tag.append(canopy_tag(c.canopy_structure));
    EXPECT_EQ(tag, c.tag);
  }
}

TEST(OutputNames, WindowNumbersAndForwardTags) {
  RunSettings s;
  s.met = std::string("x/site.csv");
  s.out_dir = std::string("o");
  s.WindowSize_optimization = 1234;
  s.WindowSize_conductance = 7;
  s.ForwardMode = 2;
  s.StomatalModel = 1;
  const OutputNames names = build_output_names(s);
  EXPECT_EQ(names.physiological,
            "o/site.Fwd.cp.Physiological_30Hours_Leuning_dPF1997.big_mw1234.csv");
  EXPECT_EQ(names.daily_conductance, "o/site.Fwd.cp_DailyPRM_mw007.csv");
}

}  // namespace
}  // namespace fluxcanopy
