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
          {"ramda0", &f.lambda0},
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
  return {{"WUE", &d.WUE},       {"LUE", &d.LUE}, {"canopy_height", &d.canopy_height},
          {"d", &d.d},           {"z0", &d.z0},   {"stand_density", &d.stand_density},
          {"gs_ref", &d.gs_ref}, {"m", &d.m},     {"R2", &d.R2}};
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

// One summer day of identical half-hours except a spike in H at record 10
// and one in LE at record 30.
FluxDataSet steady_day() {
  FluxDataSet flux;
  for (int i = 0; i < 48; ++i) {
    flux.doy.push_back(180.0 + i / 48.0);
    flux.Ta.push_back(20.0);
    flux.T_growth.push_back(18.0);
    flux.RH.push_back(50.0);
    flux.D.push_back(-99999.9);
    flux.ustar.push_back(0.4);
    flux.U.push_back(3.0);
    flux.Pa.push_back(1000.0);
    flux.precip.push_back(0.0);
    flux.PPFD.push_back(1000.0);
    flux.PPFD_out.push_back(-99999.9);
    flux.Ca.push_back(400.0);
    flux.fAPAR.push_back(-99999.9);
    flux.LAI.push_back(3.0);
    flux.H.push_back(i == 10 ? 160.0 : 100.0);
    flux.LE.push_back(i == 30 ? 320.0 : 200.0);
    flux.Rn.push_back(400.0);
    flux.G.push_back(20.0);
    flux.GPP.push_back(15.0);
    flux.Ec.push_back(0.0);
    flux.flag.push_back(0);
  }
  flux.size_derived_columns();
  return flux;
}

TEST(PrepareData, SpikesAreRemovedBeforeLaterStagesUseThem) {
  RunSettings settings;
  settings.Latitude = 50.0;
  settings.Longitude = 15.0;
  settings.CanopyHeight = 10.0;
  settings.MeasurementHeight = 20.0;
  FluxDataSet flux = steady_day();
  DailyDataSet daily;
  prepare_data(flux, daily, settings);
  for (int i = 0; i < 48; ++i) {
    // The Ts spike and its neighbours are gone before qsat_Ts is formed.
    const bool ts_spike = i >= 9 && i <= 11;
    EXPECT_EQ(flux.Ts[i] == -99999.9, ts_spike) << i;
    EXPECT_EQ(flux.qsat_Ts[i] == -99999.9, ts_spike) << i;
    // The gc spike (from LE) is gone before LEeq is formed.
    const bool gc_spike = (i >= 29 && i <= 31) || ts_spike;
    EXPECT_EQ(flux.gc[i] == -99999.9, gc_spike) << i;
    EXPECT_EQ(flux.LEeq[i] == -99999.9, gc_spike) << i;
  }
  // One element per day and the whole-period element.
  EXPECT_EQ(daily.d.size(), 2u);
  EXPECT_EQ(daily.FPAR.size(), 1u);
}

}  // namespace
}  // namespace fluxcanopy
