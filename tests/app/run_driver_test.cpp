// Whole runs of the program on small fixtures: failures end early with their
// messages and a non-zero status and write nothing; good runs write the
// files of their mode, reproducibly when RandomSeed is set.
#include "app/run_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/control_files.h"
#include "support/temp_dir.h"

namespace fluxcanopy {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

constexpr int kRecordsPerDay = 48;

// Three summer days (days 180 to 182) of the shipped example year.
// The site facts of the example year.
constexpr const char* kExampleSite =
    "Latitude 64.866\nLongitude -147.8555306\nElevation 166\nCanopyHeight 3.0\n"
    "MeasurementHeight 6.0\n";

// Days count from 1 and the file opens with two header lines, so record n of the year (from 0) is
// line n + 2. Day 180 starts at record 179 * 48 = 8592 and day 182 ends at record 182 * 48 - 1 =
// 8735, which gives 144 records below the kept headers.
std::string summer_days() {
  std::istringstream in(read_file(FLUXCANOPY_SOURCE_DIR "/example/example_site.csv"));
  std::string text, line;
  for (int i = 0; std::getline(in, line); ++i) {
    if (i < 2 || (i - 2 >= 179 * kRecordsPerDay && i - 2 < 182 * kRecordsPerDay))
      text += line + "\n";
  }
  return text;
}

struct RunResult {
  int status;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Calls the driver in this process, as main would with one argument. The argument vector needs
// writable characters, hence the copy and the array instead of a literal, and it ends in a null
// pointer as argv must.
RunResult run_with(const std::string& settings_path) {
  std::string argument = settings_path;
  char program[] = "fluxcanopy";
  char* argv[] = {program, argument.data(), nullptr};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = run(2, argv);
  // Both captures have to be ended on each call: googletest allows one active capture per stream,
  // and some tests run the driver twice.
  std::string output = ::testing::internal::GetCapturedStdout();
  return {status, output, ::testing::internal::GetCapturedStderr()};
}

// A missing directory gives the empty set, because iterating over it would throw. A test that must
// tell a missing directory from an empty one has to ask fs::exists itself.
std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> names;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

class RunDriver : public ::testing::Test {
 protected:
  // The output directory is only named here, not created, so a test can see whether the run makes
  // it. googletest builds a new fixture for each test, so no files carry over between tests.
  void SetUp() override {
    met_ = dir_.write("site.csv", summer_days());
    control_ = dir_.write("control.dat", testing::short_search_control(300));
    out_ = dir_.path() / "out";
  }
  // Extra lines go last because the tests rely on a later line overriding an earlier one with the
  // same key, such as a second "met" or "out_dir". Each extra line must bring its own newline.
  // Every call rewrites the same settings.txt, so an earlier returned path then leads to the new
  // contents.
  std::string settings(const std::string& extra) {
    return dir_.write("settings.txt", std::string(kExampleSite) + "met " + met_ + "\nout_dir " +
                                          out_.string() + "\nSCE-UA " + control_ +
                                          "\nRandomSeed 7\n" + extra);
  }
  TempDir dir_;
  std::string met_, control_;
  fs::path out_;
};

TEST_F(RunDriver, UnreadableSettingsFileEndsTheRun) {
  const RunResult r = run_with(dir_.file("no-such-file.txt"));
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.output,
            "Input parameter file could not opened.\nInput setting by argv was not opened.\n");
}

TEST_F(RunDriver, MissingFluxDataEndsTheRunWithoutFiles) {
  const RunResult r = run_with(settings("met " + dir_.file("absent.csv") + "\n"));
  EXPECT_NE(r.status, 0);
  // Comparing the whole output, not searching in it, also proves that nothing else was printed
  // before the run gave up.
  EXPECT_EQ(r.output, "Input file could not opened.\nerror in sce_data_input.\n");
  EXPECT_TRUE(files_in(out_).empty());
}

TEST_F(RunDriver, RejectedSettingEndsTheRunBeforeAnyFile) {
  const RunResult r = run_with(settings("CanopyStructure 7\n"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("CanopyStructure"), std::string::npos) << r.output;
  // Stricter than an empty listing: the setting must be refused before the output directory is
  // even created.
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(RunDriver, OutputDirectoryIsCreatedOrRejected) {
  dir_.write("plain-file", "x");
  const RunResult rejected = run_with(settings("out_dir " + dir_.file("plain-file") + "\n"));
  EXPECT_NE(rejected.status, 0);
  EXPECT_NE(rejected.output.find("plain-file"), std::string::npos);

  const fs::path nested = dir_.path() / "a" / "b";
  // The status is ignored on purpose. The missing parameter file keeps this run from doing its
  // forward calculation, and only the creation of both directory levels matters here.
  run_with(settings("out_dir " + nested.string() + "\nForwarmdMode 1\nforward_prm " +
                    dir_.file("absent") + "\n"));
  EXPECT_TRUE(fs::is_directory(nested));
}

TEST_F(RunDriver, ForwardRunWritesItsThreeFiles) {
  // Two header lines, then one parameter row for each of the three days in the fixture's flux
  // data.
  const std::string prm = dir_.write("prm.csv",
                                     "Date,Vcmax25,Jmax25,Omega,m,B,D0\n--,a,b,c,d,e,f\n"
                                     "1, 40, 80, 0.55, 9, 0.01, 10\n"
                                     "2, 40, 80, 0.55, 9, 0.01, 10\n"
                                     "3, 40, 80, 0.55, 9, 0.01, 10\n");
  const RunResult r = run_with(settings("ForwarmdMode 1\nforward_prm " + prm + "\n"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(files_in(out_),
            (std::set<std::string>{"site.Fwd.Physical_30Hours.csv",
                                   "site.Fwd.Physiological_30Hours_BallBerry_dPF1997.big_mw008.csv",
                                   "site.Fwd_statistics_BallBerry_dPF1997.big_mw008.csv"}));
  const std::string physiological =
      read_file((out_ / "site.Fwd.Physiological_30Hours_BallBerry_dPF1997.big_mw008.csv").string());
  // Noon of the first day: WUE and LUE are not computed in forward mode.
  std::istringstream rows(physiological);
  std::string row;
  // Skips two header lines and stops on the 24th record. At 48 records a day that is 24 * 30
  // minutes = 12 hours into the first day.
  for (int i = 0; i < 2 + 24; ++i) std::getline(rows, row);
  EXPECT_NE(row.find(", 0.000000, 0.000000, "), std::string::npos) << row;
}

TEST_F(RunDriver, UnreadableForwardParametersWriteNothingAndKeepEarlierFiles) {
  fs::create_directories(out_);
  const fs::path physical = out_ / "site.Fwd.Physical_30Hours.csv";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the run starts.
  std::ofstream(physical) << "earlier good output";
  const RunResult r =
      run_with(settings("ForwarmdMode 1\nforward_prm " + dir_.file("absent") + "\n"));
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.output, "Input parameter file could not opened.\n");
  // Equality with the one planted name shows that no other table or leftover file was added; the
  // next check shows that the planted one was not rewritten.
  EXPECT_EQ(files_in(out_), std::set<std::string>{"site.Fwd.Physical_30Hours.csv"});
  EXPECT_EQ(read_file(physical.string()), "earlier good output");
}

// Both runs use the same settings file, with the fixture's seed of 7, and the same output
// directory. The second therefore overwrites the first's tables, and the first's bytes must be
// held in memory before it starts.
TEST_F(RunDriver, InversionRunIsReproducibleWithASeed) {
  const std::string path = settings("");
  const RunResult first = run_with(path);
  ASSERT_EQ(first.status, 0);
  const std::set<std::string> expected = {
      "site.Inv.Physical_30Hours.csv",
      "site.Inv.Physiological_30Hours_BallBerry_dPF1997.big_mw008.csv",
      "site.Inv_DailyPRM_mw030.csv",
      "site.Inv_DailyPRM_BallBerry_dPF1997.big_mw008.csv",
      "site.Inv_DailyLeafPRM_BallBerry_dPF1997.big_mw008.csv",
      "site.Inv_DailyPRM_BallBerry_dPF1997.big_mw008_diagnostics.csv",
      "site.Inv_statistics_BallBerry_dPF1997.big_mw008.csv"};
  // Fatal on a mismatch, since the loop below reads each of these files by name.
  ASSERT_EQ(files_in(out_), expected);
  std::map<std::string, std::string> contents;
  for (const std::string& name : expected) contents[name] = read_file((out_ / name).string());

  const RunResult second = run_with(path);
  ASSERT_EQ(second.status, 0);
  for (const std::string& name : expected) {
    EXPECT_EQ(read_file((out_ / name).string()), contents[name]) << name;
    // Checking the first run's text is enough, as the line above already requires the second run's
    // to be identical. The search covers the whole file, so a header containing "nan" or "inf"
    // would fail too.
    EXPECT_EQ(contents[name].find("nan"), std::string::npos) << name;
    EXPECT_EQ(contents[name].find("inf"), std::string::npos) << name;
  }
  EXPECT_EQ(first.output, second.output);
}

TEST_F(RunDriver, UnreadableControlFileSkipsTheInversionsAndFails) {
  const RunResult r = run_with(settings("SCE-UA " + dir_.file("absent.dat") + "\n"));
  EXPECT_NE(r.status, 0);
  // Reported once, although both inversions would read the file.
  const std::size_t first = r.output.find("error in sce_setting_input.");
  EXPECT_NE(first, std::string::npos);
  // Searching from one past the first hit finds any repeat. If there was no first hit, npos + 1
  // wraps to 0 and this search covers the whole output, finds nothing and passes, leaving the
  // check above to report the failure.
  EXPECT_EQ(r.output.find("error in sce_setting_input.", first + 1), std::string::npos);
  // The run still writes its tables.
  EXPECT_EQ(files_in(out_).size(), 7u);
}

}  // namespace
}  // namespace fluxcanopy
