#include "micromet/quality_filters.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/missing_value.h"
#include "support/flux_records.h"

namespace fluxcanopy {
namespace {

constexpr double M = MISSING_VALUE;

FluxDataSet records(std::size_t n) { return testing::zeroed_records(n); }

// G (W m-2) where it was missing: share * Rn where Rn is present; measured
// values and records without Rn untouched; a negative share changes nothing.
TEST(SoilHeatFluxStandIn, FillsOnlyMissingGWithTheShareOfRn) {
  struct Case {
    double share;
    long filled;
    std::vector<double> G;  // expected
  };
  const std::vector<double> Rn = {400.0, 400.0, M, -50.0};
  const std::vector<double> G = {M, 30.0, M, M};
  const Case cases[] = {
      {0.0, 2, {0.0, 30.0, M, -0.0}},
      {0.1, 2, {40.0, 30.0, M, -5.0}},
      {-1.0, 0, {M, 30.0, M, M}},
      {-0.5, 0, {M, 30.0, M, M}},
  };
  for (const Case& c : cases) {
    FluxDataSet flux = records(4);
    flux.Rn = Rn;
    flux.G = G;
    EXPECT_EQ(fill_soil_heat_flux(flux, c.share), c.filled) << "share " << c.share;
    EXPECT_EQ(flux.G, c.G) << "share " << c.share;
  }
}

TEST(PrecipitationFilter, CountdownAfterRain) {
  struct Case {
    int filter;
    std::vector<double> precip;
    std::vector<bool> discarded;
  };
  const Case cases[] = {
      {2, {0, 1, 0, 0, 0, 0}, {false, true, true, true, false, false}},
      {2, {0, 1, 1, 0, 0, 0}, {false, true, true, true, true, false}},
      {2, {0, 0, M, 0, 0, 0}, {false, false, true, true, true, false}},
      {0, {0.2, 0, 0, 0, 0, 0}, {true, false, false, false, false, false}},
      {-1, {1, 1, 1, 1, 1, 1}, {false, false, false, false, false, false}},
      {1, {0, 0, 0, 0, 0, -0.1}, {false, false, false, false, false, true}},
  };
  for (const Case& c : cases) {
    FluxDataSet flux = records(6);
    flux.precip = c.precip;
    flux.LE.assign(6, 50.0);
    RunSettings settings;
    settings.PrecipitationFilter = c.filter;
    filter_precipitation(flux, settings);
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(is_missing(flux.LE[i]), c.discarded[i]) << "filter " << c.filter << " record " << i;
    }
  }
}

TEST(EnergyBalanceClosure, MethodsAndSkippedRecords) {
  // Rn 400, G 40: available energy 360; H + LE = 240, residual 120.
  struct Case {
    int method;
    double Rn;
    double LE;
    double H_after;
    double LE_after;
    double Rn_after;
  };
  const Case cases[] = {
      {0, 400, 180, 60, 180, 400},   {1, 400, 180, 180, 180, 400},  {2, 400, 180, 60, 300, 400},
      {3, 400, 180, 60, 180, 280},   {4, 400, 180, 90, 270, 400},   {5, 400, 180, 60, 180, 400},
      {1, 49.9, 180, 60, 180, 49.9}, {1, -50, 180, -270, 180, -50}, {2, 400, M, 60, M, 400},
  };
  for (const Case& c : cases) {
    FluxDataSet flux = records(1);
    flux.Rn[0] = c.Rn;
    flux.G[0] = 40.0;
    flux.H[0] = 60.0;
    flux.LE[0] = c.LE;
    RunSettings settings;
    settings.Energy_Balance = c.method;
    close_energy_balance(flux, settings);
    EXPECT_DOUBLE_EQ(flux.H[0], c.H_after) << c.method << " " << c.Rn;
    EXPECT_DOUBLE_EQ(flux.LE[0], c.LE_after) << c.method << " " << c.Rn;
    EXPECT_DOUBLE_EQ(flux.Rn[0], c.Rn_after) << c.method << " " << c.Rn;
  }
  // Method 4 with H + LE = 0 or no available energy divides by zero: both
  // fluxes are missing.
  for (double G : {40.0, 200.0}) {
    FluxDataSet flux = records(1);
    flux.Rn[0] = 200.0;
    flux.G[0] = G;
    flux.H[0] = 30.0;
    flux.LE[0] = G == 40.0 ? -30.0 : 60.0;
    RunSettings settings;
    settings.Energy_Balance = 4;
    close_energy_balance(flux, settings);
    EXPECT_EQ(flux.H[0], M) << G;
    EXPECT_EQ(flux.LE[0], M) << G;
  }
}

TEST(AbsorbedPar, ModesAndLimits) {
  struct Case {
    int use_apar;
    double PPFD;
    double PPFD_out;
    double fAPAR;
    double expected;
  };
  const Case cases[] = {
      {0, 1000, 50, 0.9, 1000}, {3, 1000, 50, 0.9, 1000}, {4, 1000, 50, 0.9, 1000},
      {5, 1000, 50, 0.9, 1000}, {1, 1000, 50, 0.9, 950},  {1, 1000, M, 0.9, 1000},
      {1, 100, 150, 0.9, 0},    {2, 1000, 50, 0.9, 900},  {2, 1000, 50, M, 1000},
      {2, 1000, 50, 1.2, 1000}, {0, -5, 0, 0, -5},        {0, M, 0, 0, M},
      {1, M, 50, 0, M},
  };
  for (const Case& c : cases) {
    FluxDataSet flux = records(1);
    flux.PPFD[0] = c.PPFD;
    flux.PPFD_out[0] = c.PPFD_out;
    flux.fAPAR[0] = c.fAPAR;
    RunSettings settings;
    settings.UseAPAR = c.use_apar;
    compute_apar(flux, settings);
    EXPECT_DOUBLE_EQ(flux.APAR[0], c.expected) << c.use_apar << " " << c.PPFD;
  }
}

}  // namespace
}  // namespace fluxcanopy
