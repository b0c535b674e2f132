// Real site files with the mistakes users make in them, each run through the
// real executable: a site fact misspelt or left out, a latitude's sign, stamps
// on another clock, fluxes in another unit, bounds the data push against. The
// run must name the fault before any search, with its evidence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/control_files.h"
#include "support/program_runs.h"
#include "support/temp_dir.h"

namespace fluxcanopy {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::read_file;
using testing::TempDir;

const fs::path kShared = fs::path(FLUXCANOPY_SOURCE_DIR) / ".." / "shared" / "data";
const std::string kProgram = FLUXCANOPY_BINARY_DIR "/fluxcanopy";

std::vector<std::string> lines_of_file(const fs::path& path) {
  std::istringstream in(read_file(path.string()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The two header lines of a flux file and the records of days first..last
// (1-based, 48 records a day).
std::string flux_slice(const fs::path& file, int first, int last) {
  const std::vector<std::string> lines = lines_of_file(file);
  std::string text = lines[0] + "\n" + lines[1] + "\n";
  for (std::size_t i = 2 + static_cast<std::size_t>(first - 1) * 48;
       i < std::min(lines.size(), 2 + static_cast<std::size_t>(last) * 48); ++i) {
    text += lines[i] + "\n";
  }
  return text;
}

struct Case {
  const char* name;
  // Writes the fixtures into the directory and returns the command's
  // arguments (settings files are named relative to it).
  std::function<std::string(const TempDir&)> setup;
  int status;
  std::vector<const char*> out;          // texts standard output must hold
  std::vector<const char*> err;          // texts standard error must hold
  std::vector<const char*> no_err = {};  // texts standard error must not hold
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string arguments = c.setup(dir);
    const ProgramRun run = testing::run_program(kProgram, arguments, dir.path().string());
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const char* text : c.out) EXPECT_NE(run.out.find(text), std::string::npos) << text;
    for (const char* text : c.err)
      EXPECT_NE(run.err.find(text), std::string::npos) << text << "\nin:\n" << run.err;
    for (const char* text : c.no_err)
      EXPECT_EQ(run.err.find(text), std::string::npos) << text << "\nin:\n" << run.err;
    // No message of this program goes to standard output in another form.
    EXPECT_EQ(run.out.find("fluxcanopy: "), std::string::npos) << run.out;
  }
}

bool shared_data_present() { return fs::is_directory(kShared / "real"); }

// ---- Site facts, the sun and the stamps, flux units, bounds ----------------

const fs::path dk_fou() { return kShared / "real" / "DK-Fou_2005_PLUMBER2-FLUXNET2015.csv"; }

// Applies `edit` to field `k` (0-based) of every record line whose field is
// a number; `decimals` digits after the point are written.
std::string edit_field(const std::string& text, int k, const std::function<double(double)>& edit,
                       int decimals = 7) {
  std::istringstream in(text);
  std::string out;
  int n = 0;
  for (std::string line; std::getline(in, line); ++n) {
    if (n < 2) {
      out += line + "\n";
      continue;
    }
    std::vector<std::string> fields;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    std::string& field = fields[static_cast<std::size_t>(k)];
    if (field != "#N/A") {
      char value[64];
      std::snprintf(value, sizeof value, "%.*f", decimals, edit(std::atof(field.c_str())));
      field = value;
    }
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) joined += (i ? "," : "") + fields[i];
    out += joined + "\n";
  }
  return out;
}

constexpr int kDoy = 0, kLe = 13, kGpp = 14;

// The settings of a run on site.csv (DK-Fou's site facts but those in
// `without`, then `extra`) writing into out/ with a short search.
std::string site_settings(const TempDir& dir, const std::string& extra,
                          const std::vector<std::string>& without = {}, int maxn = 60) {
  dir.write("control.dat", testing::short_search_control(maxn));
  std::string text;
  for (const std::string fact : {"Latitude 56.4842", "Longitude 9.5872", "Elevation 51",
                                 "CanopyHeight 1.0", "MeasurementHeight 3.0"}) {
    if (std::find(without.begin(), without.end(), fact.substr(0, fact.find(' '))) == without.end())
      text += fact + "\n";
  }
  return dir.write("settings.txt", text + "met site.csv\nout_dir out\nSCE-UA control.dat\n" +
                                       "RandomSeed 5\n" + extra);
}

// Sixteen summer days of DK-Fou, edited by `edit`.
std::string summer(const std::function<std::string(const std::string&)>& edit =
                       [](const std::string& t) { return t; }) {
  return edit(flux_slice(dk_fou(), 180, 195));
}

std::vector<Case> site_and_stamp_cases() {
  const auto plain = [](const TempDir& d, const std::string& extra,
                        const std::vector<std::string>& without = {}) {
    d.write("site.csv", summer());
    return site_settings(d, extra, without);
  };
  static const auto shifted = [](const std::string& text) {
    return edit_field(text, kDoy, [](double v) { return v + 1.0 / 24.0; });
  };
  return {
      {"a misspelt Latitude is a missing site fact",
       [=](const TempDir& d) { return "--check " + plain(d, "Latitue 43.7413\n", {"Latitude"}); },
       1,
       {},
       {"unknown key 'Latitue' (did you mean 'Latitude'?)",
        "fluxcanopy: error: site facts missing: ",
        "settings.txt: the file names its own met but not Latitude;"}},
      {"a missing CanopyHeight is named",
       [=](const TempDir& d) { return plain(d, "", {"CanopyHeight"}); },
       1,
       {},
       {"but not CanopyHeight;"}},
      {"the sensor below the canopy",
       [=](const TempDir& d) {
         return plain(d, "CanopyHeight 15\nMeasurementHeight 11\n", {"CanopyHeight"});
       },
       1,
       {},
       {"fluxcanopy: error: invalid setting: ",
        "settings.txt: MeasurementHeight 11: the flux sensor must stand above the canopy "
        "(CanopyHeight 15 m)"}},
      {"the latitude's sign flipped puts light into the night",
       [=](const TempDir& d) { return plain(d, "Latitude -56.4842\n", {"Latitude"}); },
       1,
       {"error in sce_data_input."},
       {"fluxcanopy: error: light at night: site.csv: ",
        "latitude sign or the stamps' clock wrong?"}},
      {"DK-Fou's stamps end their interval: +15 min, no warning",
       [=](const TempDir& d) { return "--check " + plain(d, ""); },
       0,
       {},
       {"sun check: 0 of ", "on UTC+1 (from the longitude) by +15 min"},
       {"warning: time stamps against the sun"}},
      {"stamps an hour late name the UtcOffset that removes it",
       [](const TempDir& d) {
         d.write("site.csv", summer(shifted));
         return "--check " + site_settings(d, "");
       },
       0,
       {},
       {"fluxcanopy: warning: time stamps against the sun: site.csv: ", "by +75 min",
        "a clock 1 hour ahead of the sun's (a time-zone error",
        "UtcOffset 2 removes +60 min of it"}},
      {"UtcOffset makes the sun follow the stamps' clock",
       [](const TempDir& d) {
         d.write("site.csv", summer(shifted));
         return "--check " + site_settings(d, "UtcOffset 2\n");
       },
       0,
       {},
       {"on UTC+2 (UtcOffset) by +15 min"},
       {"warning: time stamps against the sun"}},
      {"daylight saving time from 27 March: two clocks",
       [](const TempDir& d) {
         d.write("site.csv", edit_field(flux_slice(dk_fou(), 60, 150), kDoy, [](double v) {
                   return v >= 86.0625 ? v + 1.0 / 24.0 : v;
                 }));
         return "--check " + site_settings(d, "");
       },
       0,
       {},
       {"warning: time stamps against the sun: site.csv: ", "two clocks: ", "near +75 min",
        "daylight saving time in summer only, likely; no single UtcOffset fits"}},
      {"stamps moved to the start of the interval: -15 min",
       [](const TempDir& d) {
         d.write("site.csv", summer([](const std::string& text) {
                   return edit_field(text, kDoy, [](double v) { return v - 1.0 / 48.0; });
                 }));
         return "--check " + site_settings(d, "");
       },
       0,
       {},
       {"by -15 min"},
       {"warning: time stamps against the sun"}},
  };
}

std::vector<Case> unit_and_bound_cases() {
  const auto in_mg_co2 = [](const std::string& text) {
    return edit_field(
        text, kGpp, [](double v) { return v / 22.73; }, 5);
  };
  return {
      {"GPP in mg CO2 m-2 s-1 ends the inversion before any search",
       [=](const TempDir& d) {
         d.write("site.csv", summer(in_mg_co2));
         return site_settings(d, "");
       },
       1,
       {"error in sce_data_input."},
       {"fluxcanopy: error: flux column in another unit: site.csv: GPP: daytime maximum",
        "looks like mg CO2 m-2 s-1", "sets UnitChecks 0"}},
      {"UnitChecks 0 keeps GPP as given, with a warning",
       [=](const TempDir& d) {
         d.write("site.csv", summer(in_mg_co2));
         return "--check " + site_settings(d, "UnitChecks 0\n");
       },
       0,
       {},
       {"fluxcanopy: warning: flux column in another unit: site.csv: GPP: ",
        "UnitChecks 0: used as given"}},
      {"LE in mm per half-hour at DE-Tha",
       [](const TempDir& d) {
         const fs::path tharandt = kShared / "real" / "DE-Tha_2014-06_bigleaf-FLUXNET2015.csv";
         d.write("site.csv",
                 edit_field(
                     flux_slice(tharandt, 1, 10), kLe, [](double v) { return v / 1361.0; }, 6));
         d.write("control.dat", testing::short_search_control(60));
         return "--check " +
                d.write("settings.txt",
                        "Latitude 50.9626\nLongitude 13.5651\nElevation 385\nCanopyHeight 26.5\n"
                        "MeasurementHeight 42.0\nmet site.csv\nout_dir out\nSCE-UA control.dat\n");
       },
       1,
       {},
       {"LE: daytime maximum", "looks like mm or kg m-2 per half-hour"}},
      {"a forward run only warns about GPP's unit",
       [=](const TempDir& d) {
         d.write("site.csv", summer(in_mg_co2));
         fs::copy_file(fs::path(FLUXCANOPY_SOURCE_DIR) / "example" / "forward_parameters.csv",
                       d.path() / "prm.csv");
         return "--check " + site_settings(d, "ForwarmdMode 1\nforward_prm prm.csv\n");
       },
       0,
       {},
       {"warning: flux column in another unit: site.csv: GPP: ", "forward run uses it as given"}},
      {"most days at the ratio's lower bound: the control-file line to widen",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 190, 196));
         return site_settings(d, "", {}, 200);
       },
       0,
       {},
       {"Jmax25/Vcmax25:lower",
        "fitted days end at line 7 of control.dat: lower bound 1.2 of "
        "Jmax25/Vcmax25; widen that range in control.dat"}},
  };
}

TEST(RealSiteFiles, SiteFactsAndTheSunCheckTheStamps) {
  if (!shared_data_present()) GTEST_SKIP() << "The data sets are not at " << kShared;
  run_cases(site_and_stamp_cases());
}

TEST(RealSiteFiles, FluxUnitsAndBoundsAreNamed) {
  if (!shared_data_present()) GTEST_SKIP() << "The data sets are not at " << kShared;
  run_cases(unit_and_bound_cases());
}

}  // namespace
}  // namespace fluxcanopy
