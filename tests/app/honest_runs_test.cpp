// The mistakes new users make, each run through the real executable: the
// run must say what is wrong (exit status, message lines) and never replace
// an earlier good output by a failed run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/control_files.h"
#include "support/flux_slices.h"
#include "support/program_runs.h"
#include "support/temp_dir.h"

namespace fluxcanopy {
namespace {

namespace fs = std::filesystem;
using testing::flux_slice;
using testing::kDkFouSite;
using testing::lines_of;
using testing::ProgramRun;
using testing::read_file;
using testing::TempDir;

const fs::path kShared = fs::path(FLUXCANOPY_SOURCE_DIR) / ".." / "shared" / "data";
const std::string kProgram = FLUXCANOPY_BINARY_DIR "/fluxcanopy";

std::vector<std::string> lines_of_file(const fs::path& path) {
  return lines_of(read_file(path.string()));
}

// Applies `edit` to every record line (header lines kept).
std::string edit_records(const std::string& text,
                         const std::function<std::string(const std::string&)>& edit) {
  std::istringstream in(text);
  std::string out;
  int n = 0;
  for (std::string line; std::getline(in, line); ++n) out += (n < 2 ? line : edit(line)) + "\n";
  return out;
}

// Removes field `k` (0-based) from every line, header lines included.
std::string drop_field(const std::string& text, int k) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    fields.erase(fields.begin() + k);
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) joined += (i ? "," : "") + fields[i];
    out += joined + "\n";
  }
  return out;
}

struct Case {
  const char* name;
  // Writes the fixtures into the directory and returns the command's
  // arguments (settings files are named relative to it).
  std::function<std::string(const TempDir&)> setup;
  int status;
  std::vector<const char*> out;  // texts standard output must hold
  std::vector<const char*> err;  // texts standard error must hold
  // Further checks on the directory after the run.
  std::function<void(const TempDir&, const ProgramRun&)> check = nullptr;
};

// A settings file for a run on `flux` (already in the directory) writing into
// out/ with a short search.
std::string settings_for(const TempDir& dir, const std::string& flux, const std::string& extra,
                         int maxn = 60, bool with_d0 = false) {
  dir.write("control.dat", testing::short_search_control(maxn, with_d0));
  return dir.write("settings.txt", std::string(kDkFouSite) + "met " + flux +
                                       "\nout_dir out\nSCE-UA control.dat\nRandomSeed 5\n" + extra);
}

const std::string kGoodPhysical = "a good table of an earlier run\n";

// Puts an earlier run's physical table into out/ for `stem` and mode tag.
void plant_earlier_output(const TempDir& dir, const std::string& name) {
  fs::create_directories(dir.path() / "out");
  dir.write("out/" + name, kGoodPhysical);
}

void expect_earlier_output_kept(const TempDir& dir, const std::string& name) {
  EXPECT_EQ(read_file(dir.file("out/" + name)), kGoodPhysical) << name;
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path() / "out")) {
    ++files;
    EXPECT_EQ(entry.path().filename().string(), name) << "a failed run wrote a file";
  }
  EXPECT_EQ(files, 1u);
}

const fs::path dk_fou() { return kShared / "real" / "DK-Fou_2005_PLUMBER2-FLUXNET2015.csv"; }

std::vector<Case> cases() {
  return {
      {"1: -9999 is the missing code, counted per column",
       [](const TempDir& d) {
         const std::string text =
             edit_records(flux_slice(dk_fou(), 180, 182), [](const std::string& line) {
               std::string edited = line;
               for (std::size_t at = edited.find("#N/A"); at != std::string::npos;
                    at = edited.find("#N/A", at + 5)) {
                 edited.replace(at, 4, "-9999");
               }
               return edited;
             });
         d.write("site.csv", text);
         return "--check " + settings_for(d, "site.csv", "");
       },
       0,
       {"PPFD_out"},
       {"-9999"}},
      {"2: a deleted column shifts every later field",
       [](const TempDir& d) {
         d.write("site.csv", drop_field(flux_slice(dk_fou(), 180, 182), 3));
         plant_earlier_output(d, "site.Inv.Physical_30Hours.csv");
         return settings_for(d, "site.csv", "");
       },
       1,
       {"error in sce_data_input."},
       {"fluxcanopy: error: ", "site.csv"},
       [](const TempDir& d, const ProgramRun&) {
         expect_earlier_output_kept(d, "site.Inv.Physical_30Hours.csv");
       }},
      {"3: a FLUXNET2015 file given as flux data",
       [](const TempDir& d) {
         const fs::path source = kShared / "formats" / "fluxnet2015_fullset_hh" /
                                 "FLX_CH-Cha_FLUXNET2015_FULLSET_HH_2005-2020_beta-3.csv";
         fs::copy_file(source, d.path() / "fluxnet.csv");
         return settings_for(d, "fluxnet.csv", "");
       },
       1,
       {"error in sce_data_input."},
       {"FLUXNET", "fluxcanopy-import"}},
      {"3: an AmeriFlux BASE file given as flux data",
       [](const TempDir& d) {
         const fs::path source =
             kShared / "formats" / "ameriflux_base_hh" / "AMF_US-CRT_BASE_HH_2-5.csv";
         fs::copy_file(source, d.path() / "base.csv");
         return settings_for(d, "base.csv", "");
       },
       1,
       {"error in sce_data_input."},
       {"AmeriFlux", "fluxcanopy-import"}},
      {"4: a file without any LAI",
       [](const TempDir& d) {
         fs::copy_file(kShared / "real" / "AT-Neu_2010-07_bigleaf-FLUXNET2015.csv",
                       d.path() / "neu.csv");
         plant_earlier_output(d, "neu.Inv.Physical_30Hours.csv");
         return settings_for(d, "neu.csv", "Latitude 47.1167\nLongitude 11.3175\n");
       },
       1,
       {"error in sce_data_input."},
       {"LAI"},
       [](const TempDir& d, const ProgramRun&) {
         expect_earlier_output_kept(d, "neu.Inv.Physical_30Hours.csv");
       }},
      {"5: no record usable: the run stops before any search and says why",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 180, 181));
         plant_earlier_output(d, "site.Inv.Physical_30Hours.csv");
         // No friction velocity passes this threshold, so no record is usable.
         return settings_for(d, "site.csv", "UstarThreshold 4.9\n");
       },
       1,
       {},
       {"error: no record reaches the filters (rain, energy closure, u*): site.csv: the 96 "
        "records were stopped by the step's own conditions",
        "UstarThreshold"},
       [](const TempDir& d, const ProgramRun& run) {
         expect_earlier_output_kept(d, "site.Inv.Physical_30Hours.csv");
         EXPECT_EQ(run.out.find("Evolution Loop"), std::string::npos) << "a search ran";
       }},
      {"5: nothing to fit over the whole period: no made-up Annual row",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 180, 181));
         // Without daily fits the whole period has no modelled GPP to fit.
         return settings_for(d, "site.csv", "SceUaItteration_each 0\n");
       },
       0,
       {},
       {"no record to fit"},
       [](const TempDir& d, const ProgramRun&) {
         const std::vector<std::string> table =
             lines_of_file(d.path() / "out" / "site.Inv_DailyPRM_BallBerry_dPF1997.big_mw008.csv");
         ASSERT_FALSE(table.empty());
         EXPECT_EQ(table.back().rfind("Annual, -99999.900000, -99999.900000, -99999.900000", 0), 0u)
             << table.back();
       }},
      {"6: a misspelt key is named with the nearest key",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 180, 181));
         return "--check " + settings_for(d, "site.csv", "Latitue 50.9626\nLatitude = 56.4\n");
       },
       0,
       {},
       {"line 10: unknown key 'Latitue' (did you mean 'Latitude'?)"}},
      {"6: a decimal comma is an error",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 180, 181));
         return settings_for(d, "site.csv", "Latitude 50,9\n");
       },
       1,
       {},
       {"Latitude: '50,9' is not a decimal number"},
       [](const TempDir& d, const ProgramRun&) { EXPECT_FALSE(fs::exists(d.path() / "out")); }},
      {"6: ForwardMode is read as the forward switch",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 180, 181));
         return "--check " + settings_for(d, "site.csv", "ForwardMode 1\nforward_prm none.csv\n");
       },
       1,
       {"Input parameter file could not opened."},
       {"cannot open forward parameter file: none.csv: No such file or directory"}},
      {"7: --help",
       [](const TempDir&) { return std::string("--help"); },
       0,
       {"usage: fluxcanopy [--check] [--quiet] [SETTINGS_FILE]"},
       {}},
      {"7: -h", [](const TempDir&) { return std::string("-h"); }, 0, {"usage: fluxcanopy"}, {}},
      {"7: --version",
       [](const TempDir&) { return std::string("--version"); },
       0,
       {"fluxcanopy "},
       {}},
      {"7: an unknown option is a usage error and runs nothing",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 180, 181));
         return settings_for(d, "site.csv", "") + " --verbose";
       },
       2,
       {},
       {"unknown option '--verbose'", "usage: fluxcanopy"},
       [](const TempDir& d, const ProgramRun&) { EXPECT_FALSE(fs::exists(d.path() / "out")); }},
      {"7: two settings files are a usage error",
       [](const TempDir&) { return std::string("a.txt b.txt"); },
       2,
       {},
       {"a second settings file 'b.txt'"}},
      {"8: a path with a blank: warned unquoted, kept in quotes",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 180, 181));
         fs::copy_file(fs::path(FLUXCANOPY_SOURCE_DIR) / "example" / "forward_parameters.csv",
                       d.path() / "prm.csv");
         return settings_for(d, "site.csv",
                             "ForwarmdMode 1\nforward_prm prm.csv\nout_dir \"my results\"\n");
       },
       0,
       {},
       {"forward run"},
       [](const TempDir& d, const ProgramRun&) {
         EXPECT_TRUE(fs::exists(d.path() / "my results" / "site.Fwd.Physical_30Hours.csv"));
       }},
      {"9: Leuning with a five-parameter control file",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 180, 181));
         return settings_for(d, "site.csv", "StomatalModel 1\n");
       },
       1,
       {},
       {"fluxcanopy: error: control file: control.dat: StomatalModel 1 (Leuning) needs D0"},
       [](const TempDir& d, const ProgramRun&) { EXPECT_FALSE(fs::exists(d.path() / "out")); }},
      {"10: a missing flux file is named with the reason",
       [](const TempDir& d) { return settings_for(d, "absent.csv", ""); },
       1,
       {"Input file could not opened.\nerror in sce_data_input.\n"},
       {"fluxcanopy: error: cannot open flux data file: absent.csv: No such file or directory"}},
      {"10: a missing settings file is not a forward parameter file",
       [](const TempDir&) { return std::string("absent.txt"); },
       1,
       {"Input parameter file could not opened.\nInput setting by argv was not opened.\n"},
       {"fluxcanopy: error: cannot open settings file: absent.txt: No such file or directory"}},
      {"10: a missing control file is reported once",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 180, 181));
         const std::string settings = settings_for(d, "site.csv", "");
         fs::remove(d.path() / "control.dat");
         return settings;
       },
       1,
       {"error in sce_setting_input."},
       {"cannot open control file: control.dat: No such file or directory"},
       [](const TempDir&, const ProgramRun& run) {
         const std::string text = "error in sce_setting_input.";
         EXPECT_EQ(run.out.find(text, run.out.find(text) + 1), std::string::npos) << run.out;
         EXPECT_EQ(
             run.err.find("cannot open control file", run.err.find("cannot open control") + 1),
             std::string::npos)
             << run.err;
       }},
      {"11: days without u* are counted, with the diagnostics table",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 276, 285));
         return settings_for(d, "site.csv", "");
       },
       0,
       {},
       {"of 10 days fitted; not fitted: ", "no u*", "_diagnostics.csv"},
       [](const TempDir& d, const ProgramRun&) {
         const std::vector<std::string> diagnostics = lines_of_file(
             d.path() / "out" / "site.Inv_DailyPRM_BallBerry_dPF1997.big_mw008_diagnostics.csv");
         ASSERT_EQ(diagnostics.size(), 12u);
         EXPECT_NE(diagnostics[11].find("not fitted: no u*"), std::string::npos) << diagnostics[11];
       }},
      {"12: progress on standard error; --quiet keeps only the summary",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 180, 181));
         return "--quiet " + settings_for(d, "site.csv", "");
       },
       0,
       {},
       {"days fitted", "wrote out/site.Inv.Physical_30Hours.csv"},
       [](const TempDir&, const ProgramRun& run) {
         EXPECT_EQ(run.out.find("Evolution Loop"), std::string::npos);
         EXPECT_EQ(run.err.find("day 1 of 2"), std::string::npos);
       }},
      {"13: unit labels match the values",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 180, 181));
         return settings_for(d, "site.csv", "");
       },
       0,
       {"Evolution Loop Number"},
       {"day 1 of 2: ", "left"},
       [](const TempDir& d, const ProgramRun&) {
         const fs::path out = d.path() / "out";
         EXPECT_NE(
             lines_of_file(out / "site.Inv.Physical_30Hours.csv")[1].find("degree C ,g kg-1 ,"),
             std::string::npos);
         EXPECT_NE(lines_of_file(out / "site.Inv_DailyPRM_BallBerry_dPF1997.big_mw008.csv")[1].find(
                       ",hPa ,umol m-2 s-1 ,umol m-2 s-1 ,"),
                   std::string::npos);
         EXPECT_NE(lines_of_file(
                       out / "site.Inv.Physiological_30Hours_BallBerry_dPF1997.big_mw008.csv")[1]
                       .find(",-- ,umol m-2 s-1 ,umol m-2 s-1 ,ppm"),
                   std::string::npos);
         for (const std::string& line :
              lines_of_file(out / "site.Inv_statistics_BallBerry_dPF1997.big_mw008.csv")) {
           if (line.rfind("--", 0) == 0) {
             EXPECT_EQ(std::count(line.begin(), line.end(), ','), 12);
           }
         }
       }},
  };
}

TEST(HonestRuns, EveryMistakeIsToldAndNothingGoodIsReplaced) {
  if (!fs::is_directory(kShared / "real") || !fs::is_directory(kShared / "formats")) {
    GTEST_SKIP() << "The data sets are not at " << kShared
                 << "; place the shared folder beside the repository to run this test.";
  }
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string arguments = c.setup(dir);
    const ProgramRun run = testing::run_program(kProgram, arguments, dir.path().string());
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const char* text : c.out) EXPECT_NE(run.out.find(text), std::string::npos) << text;
    for (const char* text : c.err) EXPECT_NE(run.err.find(text), std::string::npos) << text;
    // No message of this program goes to standard output in another form.
    EXPECT_EQ(run.out.find("fluxcanopy: "), std::string::npos) << run.out;
    if (c.check) c.check(dir, run);
  }
}

}  // namespace
}  // namespace fluxcanopy
