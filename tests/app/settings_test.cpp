#include "app/settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/temp_dir.h"

namespace fluxcanopy {
namespace {

using testing::TempDir;

RunSettings read_text(const std::string& text) {
  TempDir dir;
  RunSettings settings;
  EXPECT_TRUE(read_settings(dir.write("settings.txt", text), settings));
  return settings;
}

TEST(ReadSettings, DefaultsAreTheBuiltInValues) {
  const RunSettings s;
  EXPECT_EQ(s.Latitude, 64.866);
  EXPECT_EQ(s.Longitude, -147.8555306);
  EXPECT_EQ(s.MeasurementHeight, 6.0);
  EXPECT_EQ(s.leaf_scatter_PAR, 0.1 + 0.05);
  EXPECT_EQ(s.RunPerDay, 48);
  EXPECT_EQ(s.UseAPAR, 3);
  EXPECT_EQ(s.PrecipitationFilter, 2);
  EXPECT_EQ(s.Kn, -1.0);
  EXPECT_EQ(s.forward_prm, "C:\\test.txt");
  EXPECT_EQ(s.SCE_UA, default_directory() + "/scein.prm.dat");
  EXPECT_EQ(s.out_dir, default_directory());
  EXPECT_FALSE(s.RandomSeed.has_value());
}

struct LineCase {
  const char* name;
  const char* text;
  std::function<bool(const RunSettings&)> holds;
};

TEST(ReadSettings, LineRules) {
  const LineCase cases[] = {
      {"equals separator", "Latitude=45.5\n", [](auto& s) { return s.Latitude == 45.5; }},
      {"space separator", "Latitude 45.5\n", [](auto& s) { return s.Latitude == 45.5; }},
      {"first character after the key is dropped", "Latitude45.5\n",
       [](auto& s) { return s.Latitude == 5.5; }},
      {"leading blank ignores the line", " Latitude 45.5\n",
       [](auto& s) { return s.Latitude == 64.866; }},
      {"Omega alone", "Omega 0.7\n",
       [](auto& s) { return s.Omega == 0.7 && s.OmegaOptimization == 0; }},
      {"OmegaOptimization is tested first", "OmegaOptimization 1\n",
       [](auto& s) { return s.OmegaOptimization == 1 && s.Omega == 0.55; }},
      {"key alone gives 0", "Kn\n", [](auto& s) { return s.Kn == 0.0; }},
      {"key alone on a last line without line feed", "Kn", [](auto& s) { return s.Kn == 0.0; }},
      {"trailing comment", "RunPerDay 48 // records\n", [](auto& s) { return s.RunPerDay == 48; }},
      {"commented-out line", "//RunPerDay 24\n", [](auto& s) { return s.RunPerDay == 48; }},
      {"interior blanks squeezed out of a path", "out_dir /tmp/a b\n",
       [](auto& s) { return s.out_dir == "/tmp/ab"; }},
      {"integer keys truncate", "StomatalModel 1.9\n",
       [](auto& s) { return s.StomatalModel == 1; }},
      {"Shape truncates toward zero", "Shape 2.9\n", [](auto& s) { return s.Shape == 2; }},
      {"CanopyHeight leaves MeasurementHeight", "CanopyHeight 20\n",
       [](auto& s) { return s.CanopyHeight == 20.0 && s.MeasurementHeight == 6.0; }},
      {"last occurrence wins", "Latitude 1\nLatitude 2\n",
       [](auto& s) { return s.Latitude == 2.0; }},
      {"at-sign and tab bytes removed", "Elevation\t1@2\t3\n",
       [](auto& s) { return s.Elevation == 123.0; }},
      {"CRLF line", "Latitude 45.5\r\nRunPerDay 24\r\n",
       [](auto& s) { return s.Latitude == 45.5 && s.RunPerDay == 24; }},
      {"byte-order mark", "\xEF\xBB\xBFLatitude 12\n", [](auto& s) { return s.Latitude == 12.0; }},
      {"not a number gives 0", "Elevation abc\n", [](auto& s) { return s.Elevation == 0.0; }},
      {"SCE-UA path", "SCE-UA /x/ctl.dat\n", [](auto& s) { return s.SCE_UA == "/x/ctl.dat"; }},
      {"RandomSeed", "RandomSeed 12345\n",
       [](auto& s) { return s.RandomSeed.has_value() && *s.RandomSeed == 12345; }},
      {"unknown key ignored", "Latitudes 3\nFoo 1\n", [](auto& s) { return s.Latitude == 3.0; }},
      {"one-character line skipped", "L\nUseAPAR 0\n", [](auto& s) { return s.UseAPAR == 0; }},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.holds(read_text(c.text)));
  }
}

TEST(ReadSettings, LongLinesAreReadWhole) {
  const std::string long_path = "/tmp/" + std::string(400, 'a');
  const RunSettings s = read_text("met " + long_path + "\nRunPerDay 24\n");
  EXPECT_EQ(s.met, long_path);
  EXPECT_EQ(s.RunPerDay, 24);
}

TEST(ReadSettings, MissingFileFails) {
  RunSettings s;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(read_settings("/nonexistent/settings.txt", s));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Input parameter file could not opened.\n");
}

struct ValidationCase {
  const char* line;
  bool accepted;
  const char* key;
};

TEST(ValidateSettings, RejectsValuesWithoutDefinedBehaviour) {
  const ValidationCase cases[] = {
      {"Shape 2\n", true, ""},
      {"Shape 3\n", false, "Shape"},
      {"Shape -1\n", false, "Shape"},
      {"PhotosynthesisFunctions 5\n", true, ""},
      {"PhotosynthesisFunctions 10\n", true, ""},
      {"PhotosynthesisFunctions 7\n", false, "PhotosynthesisFunctions"},
      {"CanopyStructure 3\n", true, ""},
      {"CanopyStructure 4\n", false, "CanopyStructure"},
      {"UseAPAR 5\n", true, ""},
      {"UseAPAR 6\n", false, "UseAPAR"},
      {"StomatalModel 2\n", false, "StomatalModel"},
      {"RunPerDay 0\n", false, "RunPerDay"},
      {"WindowSize_optimization 0\n", false, "WindowSize_optimization"},
      {"WindowSize_conductance 0\n", false, "WindowSize_conductance"},
      {"MeasurementHeight 0\n", false, "MeasurementHeight"},
      {"CanopyHeight -2\n", false, "CanopyHeight"},
      {"CanopyHeight 0.5\n", true, ""},
      {"Threads 0\n", true, ""},
      {"Threads 2\n", true, ""},
      {"Threads -1\n", false, "Threads"},
      {"IndependentWindows 1\n", true, ""},
      {"IndependentWindows 2\n", false, "IndependentWindows"},
      {"IndependentWindows -1\n", false, "IndependentWindows"},
  };
  for (const ValidationCase& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string problem = validate_settings(read_text(c.line));
    EXPECT_EQ(problem.empty(), c.accepted) << problem;
    if (!c.accepted) {
      EXPECT_NE(problem.find(c.key), std::string::npos) << problem;
    }
  }
}

}  // namespace
}  // namespace fluxcanopy
