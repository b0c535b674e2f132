// What users trip on with their own site files, each run through the real
// executable on a slice of ../shared/data/real with the mistake made in it:
// column names swapped with their values, an extra field, columns the site
// does not measure (with and without the settings that stand in for them), a
// longitude's sign dropped, a file too short to judge the stamps' clock, a
// window with one usable record, an energy balance that does not close. Each case states the exit
// status and the exact lines a user reads on standard error.
#include <gtest/gtest.h>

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
using testing::lines_of;
using testing::ProgramRun;
using testing::TempDir;

using testing::at_neu;
using testing::de_tha;
using testing::dk_fou;
using testing::kAtNeuSite;
using testing::kDeThaSite;
using testing::kDkFouSite;
using testing::real_sets;

const std::string kProgram = FLUXCANOPY_BINARY_DIR "/fluxcanopy";

// Applies `edit` to the fields of every line (line 0: the names, 1: the
// units, then the records; `line` counts from 0).
std::string edit_fields(
    const std::string& text,
    const std::function<void(std::size_t line, std::vector<std::string>& fields)>& edit) {
  std::string out;
  std::size_t n = 0;
  for (const std::string& line : lines_of(text)) {
    std::vector<std::string> fields;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    edit(n++, fields);
    for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + fields[i];
    out += "\n";
  }
  return out;
}

// Site settings, a short search into out/ and `extra`; returns the
// settings file's name.
std::string settings(const TempDir& dir, const char* site, const std::string& extra = "") {
  dir.write("control.dat", testing::short_search_control(60));
  dir.write(
      "settings.txt",
      std::string(site) + "met site.csv\nout_dir out\nSCE-UA control.dat\nRandomSeed 5\n" + extra);
  return "settings.txt";
}

struct Case {
  const char* name;
  // Writes site.csv and the settings; returns the command's arguments.
  std::function<std::string(const TempDir&)> setup;
  int status;
  std::vector<std::string> lines;        // whole lines standard error must hold
  std::vector<std::string> absent = {};  // texts standard error must not hold
};

std::string shipped_order() {
  return "DOY,U,PPFD_in,PPFD_out,Ta,RH,Precip,Pa,CO2,Rn,G,ustar,H,LE,GPP,T_growth,fAPAR,LAI,flag";
}

std::vector<Case> cases() {
  const std::string put_in_order =
      "; every line is read by position, whatever line 1 says: put "
      "the fields of every line in the order " +
      shipped_order() +
      ", or set HeaderCheck 0 when only the names of line 1 are "
      "wrong";
  const auto without_pa_co2_lai = [](const TempDir& d) {
    d.write("site.csv",
            edit_fields(flux_slice(de_tha(), 1, 14), [](std::size_t line, auto& fields) {
              if (line < 2) return;
              for (std::size_t k : {7u, 8u, 17u}) fields[k] = "#N/A";
            }));
  };
  return {
      // 1. The names of H and LE swapped with their values.
      {"H and LE swapped with their names",
       [](const TempDir& d) {
         d.write("site.csv", edit_fields(flux_slice(dk_fou(), 180, 186),
                                         [](std::size_t, auto& f) { std::swap(f[12], f[13]); }));
         return settings(d, kDkFouSite);
       },
       1,
       {"fluxcanopy: error: column names of line 1: site.csv: columns in another order? field 12 "
        "is named LE where H is expected, field 13 is named H where LE is expected" +
        put_in_order},
       {"Evolution Loop"}},
      {"H and LE swapped, HeaderCheck 0: read as they stand",
       [](const TempDir& d) {
         d.write("site.csv", edit_fields(flux_slice(dk_fou(), 180, 186),
                                         [](std::size_t, auto& f) { std::swap(f[12], f[13]); }));
         return "--check " + settings(d, kDkFouSite, "HeaderCheck 0\n");
       },
       0,
       {"fluxcanopy: warning: column names of line 1: site.csv: columns in another order? field "
        "12 is named LE where H is expected, field 13 is named H where LE is expected; every line "
        "is read by position, whatever line 1 says: put the fields of every line in the order " +
        shipped_order() + " (HeaderCheck 0: the fields are read by position as they stand)"}},
      // 2. An extra NEE field after GPP, in every line: the header is blamed,
      // not GPP, ustar or LAI.
      {"an extra NEE field after GPP",
       [](const TempDir& d) {
         d.write(
             "site.csv", edit_fields(flux_slice(dk_fou(), 180, 186), [](std::size_t line, auto& f) {
               const std::string nee = line == 0 ? "NEE" : line == 1 ? "umol m-2 s-1" : "-" + f[14];
               f.insert(f.begin() + 15, nee);
             }));
         return settings(d, kDkFouSite);
       },
       1,
       {"fluxcanopy: error: column names of line 1: site.csv: columns shifted by an extra field? "
        "field 15 is named NEE where T_growth is expected, field 16 is named T_growth where fAPAR "
        "is expected, field 17 is named fAPAR where LAI is expected, field 18 is named LAI where "
        "no column is read" +
        put_in_order},
       {"GPP: ", "ustar: ", "LAI: ", "required column", "physical range", "another unit"}},
      // 3. A forest fortnight without Pa, CO2 and LAI: the errors name the
      // settings, which then stand in, each warned with its count.
      {"Pa, CO2 and LAI missing",
       [=](const TempDir& d) {
         without_pa_co2_lai(d);
         return settings(d, kDeThaSite);
       },
       1,
       {"fluxcanopy: error: required column missing: site.csv: Pa is missing in every record; "
        "every run needs the air pressure (hPa): fill field 7, or set MissingPa 0 (the pressure "
        "of the standard atmosphere at Elevation) or MissingPa to a pressure in hPa",
        "fluxcanopy: error: required column missing: site.csv: Ca is missing in every record; "
        "every run needs the CO2 concentration (ppm): fill field 8, or set MissingCO2 to a "
        "concentration in ppm (such as the year's mean)",
        "fluxcanopy: error: required column missing: site.csv: LAI is missing in every record; "
        "every run needs the leaf area index (m2 m-2): fill field 17 (a constant or interpolated "
        "series), or set MissingLAI to a leaf area index in m2 m-2"},
       {"fluxcanopy-import"}},
      {"Pa, CO2 and LAI missing, with their stand-ins",
       [=](const TempDir& d) {
         without_pa_co2_lai(d);
         return settings(d, kDeThaSite, "MissingPa 0\nMissingCO2 397\nMissingLAI 7.6\n");
       },
       0,
       {"fluxcanopy: warning: MissingPa: settings.txt: 672 records without Pa use Pa = 967.8 hPa "
        "(the standard atmosphere at Elevation 385 m)",
        "fluxcanopy: warning: MissingCO2: settings.txt: 672 records without Ca use Ca = 397.0 ppm",
        "fluxcanopy: warning: MissingLAI: settings.txt: 672 records without LAI use LAI = 7.60 "
        "m2 m-2",
        "fluxcanopy: 14 of 14 days fitted"}},
      {"a grassland month without LAI, with MissingLAI",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(at_neu(), 1, 31));
         return "--check " + settings(d, kAtNeuSite, "MissingLAI 2.5\n");
       },
       0,
       {"fluxcanopy: warning: MissingLAI: settings.txt: 1488 records without LAI use LAI = 2.50 "
        "m2 m-2",
        "fluxcanopy: check passed: the run would start"}},
      // 4. A western longitude written without its sign.
      {"UtcOffset -6 with the sign of Longitude -91.07 dropped",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 180, 186));
         return "--check " + settings(d,
                                      "Latitude 56.4842\nLongitude 91.07\nElevation 51\n"
                                      "CanopyHeight 1.0\nMeasurementHeight 3.0\n",
                                      "UtcOffset -6\n");
       },
       1,
       {"fluxcanopy: warning: UtcOffset: settings.txt: UtcOffset -6 is 12.1 h from the solar time "
        "of Longitude 91.07; a western longitude is negative"}},
      // 6. Three days, one of them clear: its shift is told, not judged.
      {"three days with one clear day",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 109, 111));
         return "--check " + settings(d, kDkFouSite);
       },
       0,
       {"fluxcanopy: sun check: the measured light follows the sun computed for stamps on UTC+1 "
        "(from the longitude) by +45 min (median over 1 clear day): too few clear days to judge "
        "the stamps' clock (3 needed)"},
       {"warning: time stamps against the sun", "start-of-interval"}},
      // ... and with enough clear days, no cause the stamps rule out: the
      // values a record late against end-of-interval stamps.
      {"values a record late against end-of-interval stamps",
       [](const TempDir& d) {
         std::vector<std::string> previous;
         d.write(
             "site.csv",
             edit_fields(flux_slice(dk_fou(), 180, 195), [&previous](std::size_t line, auto& f) {
               const std::vector<std::string> own = f;
               if (line > 2) std::copy(previous.begin() + 1, previous.end(), f.begin() + 1);
               previous = own;
             }));
         return "--check " + settings(d, kDkFouSite, "UtcOffset 1\n");
       },
       0,
       {"fluxcanopy: warning: time stamps against the sun: site.csv: the measured light follows "
        "the sun computed for stamps on UTC+1 (UtcOffset) by +45 min (median over 5 clear days): "
        "the stamps' clock is not the one the sun is computed for: the light +30 min off the sun "
        "beyond the +15 min of end-of-interval stamps (values a record late or early against "
        "their stamps), likely; compare the stamps' clock and their place in the interval with "
        "the data provider's description"},
       {"start-of-interval", "time-zone"}},
      // 9. Each window holds one record with GPP.
      {"a window with one usable record",
       [](const TempDir& d) {
         d.write("site.csv",
                 edit_fields(flux_slice(dk_fou(), 180, 181), [](std::size_t line, auto& f) {
                   if (line >= 2 && line != 62) f[14] = "#N/A";
                 }));
         return settings(d, kDkFouSite);
       },
       1,
       {"fluxcanopy: 0 of 2 days fitted; not fitted: 2 one usable record in the window: a fit "
        "needs two"},
       {"no record passed the filters"}},
      // 10. Turbulent fluxes that miss half the available energy: told with
      // the setting that closes the balance, and silent once it is set.
      {"an energy balance that does not close",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 180, 186));
         return "--check " + settings(d, kDkFouSite);
       },
       0,
       {"fluxcanopy: warning: Energy_Balance: settings.txt: H + LE is 0.49 of Rn - G over the 213 "
        "records with |Rn| >= 50 W m-2 (FLUXNET sites average about 0.8, Wilson et al. 2002): "
        "the measured LE, the canopy conductance and the fitted stomatal slope come out too "
        "small; set Energy_Balance 4 to close the balance with the Bowen ratio kept"}},
      {"the same days with Energy_Balance 4",
       [](const TempDir& d) {
         d.write("site.csv", flux_slice(dk_fou(), 180, 186));
         return "--check " + settings(d, kDkFouSite, "Energy_Balance 4\n");
       },
       0,
       {"fluxcanopy: check passed: the run would start"},
       {"warning: Energy_Balance"}},
      // 7. The settings template and where the settings are described.
      {"--help names the template and the settings page",
       [](const TempDir&) { return std::string("--help"); },
       0,
       {"  --settings-template",
        "Settings: docs/settings.md; input files, output tables and "
        "messages: the"}},
  };
}

TEST(SiteFileMistakes, EachIsNamedWithItsRemedy) {
  if (!fs::is_regular_file(dk_fou()) || !fs::is_regular_file(de_tha()) ||
      !fs::is_regular_file(at_neu())) {
    GTEST_SKIP() << "The real site files are not at " << real_sets()
                 << "; place the shared folder beside the repository to run this test.";
  }
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string arguments = c.setup(dir);
    const ProgramRun run = testing::run_program(kProgram, arguments, dir.path().string());
    EXPECT_EQ(run.status, c.status) << run.err;
    std::vector<std::string> lines = lines_of(run.err);
    for (const std::string& line : lines_of(run.out)) lines.push_back(line);
    for (const std::string& expected : c.lines) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end())
          << "no line\n  " << expected << "\nin:\n"
          << run.err;
    }
    for (const std::string& text : c.absent)
      EXPECT_EQ(run.err.find(text), std::string::npos) << text << "\nin:\n" << run.err;
  }
}

TEST(SiteFileMistakes, TheSettingsTemplateRunsAsTheDefaults) {
  TempDir dir;
  const ProgramRun run = testing::run_program(kProgram, "--settings-template", dir.path().string());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("\nMissingPa -1  // "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n// UtcOffset  // "), std::string::npos) << run.out;
  // Written to a file and given back, it is the built-in run.
  dir.write("template.txt", run.out);
  const ProgramRun check =
      testing::run_program(kProgram, "--check template.txt", dir.path().string());
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.err.find("warning"), std::string::npos) << check.err;
}

}  // namespace
}  // namespace fluxcanopy
