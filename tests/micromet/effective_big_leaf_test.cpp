#include "micromet/effective_big_leaf.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/missing_value.h"
#include "physiology/leaf_photosynthesis.h"
#include "reference_evaluation.h"

namespace fluxcanopy {
namespace {

TEST(LightThresholdTest, Cases) {
  std::vector<double> light;
  for (int i = 0; i <= 100; ++i) light.push_back(10.0 * i);  // 0..1000
  const std::vector<double> saturated(light.size(), 10.0);
  const std::vector<double> zero(light.size(), 0.0);
  // A flat response is fitted best by the largest P (9.9) and slope
  // (9.9 / 50), whose 70 % point lies at I > 7/3 * 50 = 116.7.
  EXPECT_EQ(light_threshold(saturated, light, 0.7), 117.0);
  // No grid point fits better than the start value: P stays 0 and the
  // threshold is the largest light.
  EXPECT_EQ(light_threshold(zero, light, 0.7), 1000.0);
  // Every grid point fits worse than 99999.9 (the dark record alone misses
  // by 1000): P stays 0 as well.
  const std::vector<double> huge(light.size(), 1000.0);
  EXPECT_EQ(light_threshold(huge, light, 0.7), 1000.0);
  // Missing values take no part, neither in the maxima nor in the fit.
  std::vector<double> gappy = saturated;
  std::vector<double> gappy_light = light;
  gappy.push_back(MISSING_VALUE);
  gappy_light.push_back(500.0);
  gappy.push_back(8.0);
  gappy_light.push_back(MISSING_VALUE);
  EXPECT_EQ(light_threshold(gappy, gappy_light, 0.7), 117.0);
  // A missing light value is not a maximum of -99999.9 and gives the bound.
  EXPECT_EQ(light_threshold(zero, std::vector<double>(light.size(), MISSING_VALUE), 0.7), -99999.0);
}

FluxDataSet three_days(int per_day) {
  FluxDataSet f;
  const std::size_t n = 3 * per_day;
  f.flag.assign(n, 0);
  f.Date.assign(n, "");
  f.size_derived_columns();
  f.Ca.assign(n, 390.0);
  f.Ta.assign(n, 22.0);
  f.Ts.assign(n, 24.0);
  f.Pa.assign(n, 1000.0);
  f.Ec.assign(n, 70.0);
  f.gc.assign(n, 0.012);
  f.ga.assign(n, 0.05);
  f.ga_h.assign(n, 0.03);
  f.APAR.clear();
  f.GPP.clear();
  for (std::size_t i = 0; i < n; ++i) {
    // Night at each day start, then rising light.
    const double light =
        i % per_day == 0 ? 0.0 : 1000.0 * static_cast<double>(i % per_day) / (per_day - 1);
    const double day_scale = 1.0 + static_cast<double>(i / per_day);
    f.APAR.push_back(light * day_scale);
    f.GPP.push_back(25.0 * light / (400.0 + light));
  }
  return f;
}

TEST(EffectiveBigLeafTest, WindowedThresholdAndRecords) {
  const int per_day = 6;
  RunSettings settings;
  settings.RunPerDay = per_day;
  settings.WindowSize_optimization = 3;  // the day and one on either side
  FluxDataSet f = three_days(per_day);
  f.gc[7] = MISSING_VALUE;
  f.Ts[8] = MISSING_VALUE;
  effective_parameters_step(f, settings, 0.7, 1);

  const ModelConfiguration config = make_model_configuration(settings);
  for (int day = 0; day < 3; ++day) {
    const int begin = std::max(0, (day - 1) * per_day);
    const int end = std::min((day + 2) * per_day, 3 * per_day);
    const std::vector<double> gpp(f.GPP.begin() + begin, f.GPP.begin() + end);
    const std::vector<double> apar(f.APAR.begin() + begin, f.APAR.begin() + end);
    const double I_min = light_threshold(gpp, apar, 0.7);
    for (int i = day * per_day; i < (day + 1) * per_day; ++i) {
      CanopyModel model(MISSING_VALUE, config);
      const double T = i == 8 ? f.Ta[i] : f.Ts[i];
      effective_big_leaf_vcmax(
          model.results, {f.Ca[i], T, f.Pa[i], f.APAR[i], f.GPP[i], f.Ec[i] * 5.555555555555555e-5,
                          f.gc[i], f.ga_h[i], I_min, 0.0});
      EXPECT_EQ(f.Vcmax_ebl[i], model.results.Vcmax_ebl) << i;
      EXPECT_EQ(f.Vcmax25_ebl[i], model.results.Vcmax25_ebl) << i;
      EXPECT_EQ(f.Ci_ebl[i], model.results.Ci_ebl) << i;
      EXPECT_EQ(is_missing(f.Vcmax_ebl[i]), f.APAR[i] < I_min || i == 7) << i;
    }
  }
  // Night records fall below the threshold, the brightest pass it.
  EXPECT_EQ(f.Vcmax_ebl[0], MISSING_VALUE);
  EXPECT_EQ(f.Ci_ebl[per_day], MISSING_VALUE);
  EXPECT_FALSE(is_missing(f.Vcmax_ebl[per_day - 1]));

  // The days' thresholds fitted on several threads give the same records.
  FluxDataSet threaded = three_days(per_day);
  threaded.gc[7] = MISSING_VALUE;
  threaded.Ts[8] = MISSING_VALUE;
  ThreadPool pool(3);
  effective_parameters_step(threaded, settings, 0.7, 1, &pool);
  EXPECT_EQ(threaded.Vcmax_ebl, f.Vcmax_ebl);
  EXPECT_EQ(threaded.Vcmax25_ebl, f.Vcmax25_ebl);
  EXPECT_EQ(threaded.Ci_ebl, f.Ci_ebl);
}

// The fast search picks the same grid point as the plain one (every grid point summed over every
// pair): noisy light responses of different sizes (around the block of 64 pairs, and 30 days of
// half-hours with dark nights), with missing values, negative GPP and a pair count of zero.
TEST(LightThresholdTest, SameAsThePlainGridSearch) {
  std::uint32_t state = 12345u;
  const auto uniform = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0;
  };
  for (std::size_t n : {0u, 1u, 63u, 64u, 65u, 200u, 384u, 1440u}) {
    for (int trial = 0; trial < 4; ++trial) {
      std::vector<double> gpp;
      std::vector<double> apar;
      for (std::size_t k = 0; k < n; ++k) {
        const bool night = n == 1440u && (k % 48 < 12 || k % 48 >= 38);
        const double I = night ? 0.0 : 2000.0 * uniform();
        const double A = 30.0 * I / (300.0 + 200.0 * trial + I) + 4.0 * (uniform() - 0.5);
        gpp.push_back(uniform() < 0.1 ? MISSING_VALUE : A);
        apar.push_back(uniform() < 0.05 ? MISSING_VALUE : I);
      }
      EXPECT_EQ(light_threshold(gpp, apar, 0.7), reference::light_threshold(gpp, apar, 0.7))
          << n << " pairs, trial " << trial;
    }
  }
}

// Inputs at the edges of the bounded search, against the plain search:
// many grid points of one sum (the tiny lit deviations vanish beside the
// squared GPP of a dark record, so the first of them in grid order must
// win), P = 0 winning with and without dark records, values too small or
// too large for the bounds (searched without them), tiny values still
// within them, and negative light.
TEST(LightThresholdTest, SameAsThePlainGridSearchAtTheEdges) {
  struct Case {
    const char* name;
    double gpp_scale;    // umol m-2 s-1
    double light_scale;  // umol m-2 s-1
    double dark_gpp;     // GPP of one dark record placed first, or missing for none
    double lit_offset;   // umol m-2 s-1 added to the lit GPP
    double light_sign;   // -1 turns the light of every fifth record negative
  };
  const Case cases[] = {
      {"equal sums", 3e-6, 50.0, -30.0, 0.0, 1.0},
      {"P = 0, all lit", 0.5, 30.0, MISSING_VALUE, -3.0, 1.0},
      {"P = 0, one dark", 0.5, 30.0, -1.0, -3.0, 1.0},
      {"tiny GPP", 1e-32, 50.0, 0.0, 0.0, 1.0},
      {"huge GPP", 1e32, 50.0, 0.0, 0.0, 1.0},
      {"tiny light", 20.0, 1e-33, 0.0, 0.0, 1.0},
      {"small but bounded", 1e-25, 1e-25, 0.0, 0.0, 1.0},
      {"negative light", 20.0, 50.0, 0.0, 0.0, -1.0},
  };
  for (const Case& c : cases) {
    std::vector<double> gpp;
    std::vector<double> apar;
    if (!is_missing(c.dark_gpp)) {
      gpp.push_back(c.dark_gpp);
      apar.push_back(0.0);
    }
    for (int i = 1; i <= 20; ++i) {
      const double I = 50.0 * i;
      const double wiggle = 0.1 * ((i * 7) % 5 - 2);
      gpp.push_back(c.gpp_scale * (I / (200.0 + I) + wiggle) + (i == 5 ? 0.0 : c.lit_offset));
      apar.push_back(c.light_scale * i * (i % 5 == 0 ? c.light_sign : 1.0));
    }
    for (double fraction : {0.7, 0.4}) {
      EXPECT_EQ(light_threshold(gpp, apar, fraction),
                reference::light_threshold(gpp, apar, fraction))
          << c.name << ", fraction " << fraction;
    }
  }
}

}  // namespace
}  // namespace fluxcanopy
