// Data preparation on the measured site data: no printed column of the
// physical table and no cell of the daily conductance table may be nan or
// inf, whatever gaps the measurements have.
#include "app/data_preparation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/conductance_table.h"
#include "io/flux_data_reader.h"

namespace fluxcanopy {
namespace {

const std::filesystem::path kRealData = FLUXCANOPY_SOURCE_DIR "/../shared/data/real";

struct Site {
  const char* file;
  double latitude;            // degrees north
  double longitude;           // degrees east
  double elevation;           // m
  double canopy_height;       // m
  double measurement_height;  // m
};

constexpr Site kSites[] = {
    {"DK-Fou_2005_PLUMBER2-FLUXNET2015.csv", 56.4842, 9.5872, 51.0, 1.0, 3.0},
    {"DE-Tha_2014-06_bigleaf-FLUXNET2015.csv", 50.9626, 13.5651, 385.0, 26.5, 42.0},
    {"AT-Neu_2010-07_bigleaf-FLUXNET2015.csv", 47.1167, 11.3175, 970.0, 0.5, 2.5},
};

struct NamedColumn {
  const char* name;
  const Column* column;
};

std::vector<NamedColumn> physical_columns(const FluxDataSet& f) {
  return {{"d", &f.d},
          {"z0", &f.z0},
          {"canopy_height", &f.canopy_height},
          {"ga", &f.ga},
          {"ga_h", &f.ga_h},
          {"gc", &f.gc},
          {"LEeq", &f.LEeq},
          {"LEimp", &f.LEimp},
          {"omega", &f.omega},
          {"beta", &f.beta},
          {"E", &f.E},
          {"Ts", &f.Ts},
          {"D0", &f.D0},
          {"f", &f.f},
          {"ramda0", &f.ramda0},
          {"Rs_toa", &f.Rs_toa},
          {"PPFD_direct", &f.PPFD_direct},
          {"PPFD_diffuse", &f.PPFD_diffuse},
          {"PPFD_sun", &f.PPFD_sun},
          {"PPFD_shade", &f.PPFD_shade},
          {"LAI_sun", &f.LAI_sun},
          {"LAI_shade", &f.LAI_shade},
          {"WUE", &f.WUE},
          {"LUE", &f.LUE}};
}

std::vector<NamedColumn> conductance_columns(const DailyDataSet& d) {
  return {{"WUE", &d.WUE},       {"LUE", &d.LUE},       {"canopy_height", &d.canopy_height},
          {"d", &d.d},           {"z0", &d.z0},         {"stand_density", &d.stand_density},
          {"gs_ref", &d.gs_ref}, {"m", &d.m},           {"R2", &d.R2}};
}

TEST(DataPreparationOnRealData, NoNonFiniteValueInPrintedColumns) {
  if (!std::filesystem::is_directory(kRealData)) {
    GTEST_SKIP() << "measured site data not found at " << kRealData;
  }
  for (const Site& site : kSites) {
    SCOPED_TRACE(site.file);
    RunSettings settings;
    settings.Latitude = site.latitude;
    settings.Longitude = site.longitude;
    settings.Elevation = site.elevation;
    settings.CanopyHeight = site.canopy_height;
    settings.MeasurementHeight = site.measurement_height;
    FluxDataSet flux;
    DailyDataSet daily;
    ASSERT_TRUE(read_flux_data((kRealData / site.file).string(), flux));
    flux.size_derived_columns();
    prepare_data(flux, daily, settings);
    run_daily_diagnostics(flux, daily, settings);

    const std::size_t n = flux.size();
    const std::size_t days = (n + settings.RunPerDay - 1) / settings.RunPerDay;
    for (const NamedColumn& c : physical_columns(flux)) {
      ASSERT_EQ(c.column->size(), n) << c.name;
      std::size_t bad = 0;
      for (double x : *c.column) bad += std::isfinite(x) ? 0 : 1;
      EXPECT_EQ(bad, 0u) << c.name;
    }
    // Every daily column printed by the conductance table holds one value per
    // day start and the whole-period value.
    for (const NamedColumn& c : conductance_columns(daily)) {
      EXPECT_EQ(c.column->size(), days + 1) << c.name;
      for (double x : *c.column) EXPECT_TRUE(std::isfinite(x)) << c.name;
    }
    // The quantities exist at all: a site with LAI and wind gets some gc.
    std::size_t with_gc = 0;
    for (double x : flux.gc) with_gc += (x != -99999.9) ? 1 : 0;
    EXPECT_GT(with_gc, n / 20);

    const std::filesystem::path table =
        std::filesystem::path(FLUXCANOPY_BINARY_DIR) / "real_data_conductance_table.csv";
    ASSERT_TRUE(write_conductance_table(table.string(), daily));
    std::ifstream in(table);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("nan"), std::string::npos);
    EXPECT_EQ(text.str().find("inf"), std::string::npos);
    std::filesystem::remove(table);
  }
}

}  // namespace
}  // namespace fluxcanopy
