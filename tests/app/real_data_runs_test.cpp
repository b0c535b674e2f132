// Whole runs on the measured data sets beside the repository (shared/data/
// real): every run completes in both modes and no output cell is nan or inf.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/run_driver.h"
#include "support/control_files.h"
#include "support/temp_dir.h"

namespace fluxcanopy {
namespace {

namespace fs = std::filesystem;

const fs::path kRealData = fs::path(FLUXCANOPY_SOURCE_DIR) / ".." / "shared" / "data" / "real";

struct Site {
  const char* file;
  const char* settings;  // site lines of the settings file
  bool has_lai = true;   // without any LAI every run stops before writing
};

const Site kSites[] = {
    {"DE-Tha_2014-06_bigleaf-FLUXNET2015.csv",
     "Latitude 50.9626\nLongitude 13.5651\nElevation 385\nCanopyHeight 26.5\n"
     "MeasurementHeight 42.0\n"},
    {"AT-Neu_2010-07_bigleaf-FLUXNET2015.csv",
     "Latitude 47.1167\nLongitude 11.3175\nElevation 970\nCanopyHeight 0.5\n"
     "MeasurementHeight 2.5\n",
     false},
    {"DK-Fou_2005_PLUMBER2-FLUXNET2015.csv",
     "Latitude 56.4842\nLongitude 9.5872\nElevation 51\nCanopyHeight 1.0\nMeasurementHeight 3.0\n"},
};

struct ModeCase {
  const char* name;
  const char* settings;
  std::size_t files;
};

class RealDataRuns : public ::testing::TestWithParam<Site> {};

TEST_P(RealDataRuns, EveryModeCompletesWithoutNonFiniteCells) {
  if (!fs::is_directory(kRealData)) {
    GTEST_SKIP() << "The measured data sets are not at " << kRealData
                 << "; place the shared folder beside the repository to run this test.";
  }
  const ModeCase modes[] = {
      {"inversion, big leaf", "CanopyStructure 0\n", 7},
      {"inversion, two-leaf Leuning", "CanopyStructure 1\nStomatalModel 1\n", 7},
      {"forward, multi-layer", "CanopyStructure 3\nForwarmdMode 1\n", 3},
      {"forward, leaf energy balance", "ForwarmdMode 2\n", 3},
  };
  const Site& site = GetParam();
  {
    for (const ModeCase& mode : modes) {
      SCOPED_TRACE(std::string(site.file) + ": " + mode.name);
      testing::TempDir dir;
      // A short search keeps the year-long runs fast; the runs test
      // completeness, not the quality of the fit.
      const std::string control =
          dir.write("control.dat", testing::short_search_control(150, true));
      std::ostringstream days;
      days << "Date,Vcmax25,Jmax25,Omega,m,B,D0\n--,a,b,c,d,e,f\n";
      for (int d = 1; d <= 366; ++d) days << d << ", 60, 120, 0.6, 9, 0.01, 12\n";
      const std::string prm = dir.write("prm.csv", days.str());
      std::ostringstream settings;
      settings << site.settings << "met " << (kRealData / site.file).string() << "\nout_dir "
               << dir.file("out") << "\nSCE-UA " << control << "\nforward_prm " << prm
               << "\nRandomSeed 3\n"
               << mode.settings;
      std::string argument = dir.write("settings.txt", settings.str());
      char program[] = "fluxcanopy";
      char* argv[] = {program, argument.data(), nullptr};
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
      const int status = run(2, argv);
      ::testing::internal::GetCapturedStdout();
      ::testing::internal::GetCapturedStderr();
      if (!site.has_lai) {
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(fs::is_empty(dir.file("out")));
        continue;
      }
      EXPECT_EQ(status, 0);
      std::size_t files = 0;
      for (const auto& entry : fs::directory_iterator(dir.file("out"))) {
        ++files;
        const std::string text = testing::read_file(entry.path().string());
        // printf writes non-finite values as "nan" or "inf".
        EXPECT_EQ(text.find("nan"), std::string::npos) << entry.path().filename();
        EXPECT_EQ(text.find("inf"), std::string::npos) << entry.path().filename();
      }
      EXPECT_EQ(files, mode.files);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MeasuredSites, RealDataRuns, ::testing::ValuesIn(kSites),
                         [](const ::testing::TestParamInfo<Site>& info) {
                           std::string name = std::string(info.param.file).substr(0, 6);
                           name.erase(2, 1);
                           return name;
                         });

}  // namespace
}  // namespace fluxcanopy
