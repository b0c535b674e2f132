#include "optim/daily_leaf_parameters.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/missing_value.h"

namespace fluxcanopy {
namespace {

constexpr double M = MISSING_VALUE;

TEST(EstimateKn, ClosedFormIterationAndCap) {
  EXPECT_EQ(estimate_kn(400.0, 3.0, 0.5, 2, 0.55), 1.0);
  EXPECT_EQ(estimate_kn(200.0, 3.0, 0.5, -1, 0.55), std::exp(0.00963 * 200.0 - 2.43));
  EXPECT_NEAR(estimate_kn(200.0, 3.0, 0.5, 5, 0.55), 0.604, 1e-3);
  EXPECT_EQ(estimate_kn(M, 3.0, 0.5, 0, 0.55), M);
  EXPECT_EQ(estimate_kn(100.0, M, 0.5, 0, 0.55), M);
  EXPECT_EQ(estimate_kn(100.0, 3.0, M, 1, 0.55), M);
  // Big leaf: kn is (nearly) a fixed point of kn = exp(0.00963 V kn / (L (1 - e^-kn)) - 2.43).
  const double kn = estimate_kn(100.0, 3.0, 0.0, 0, 0.55);
  const double top = 100.0 * kn / (3.0 * (1.0 - std::exp(-kn)));
  EXPECT_NEAR(kn, std::exp(0.00963 * top - 2.43), 0.02);
  // A large canopy rate runs away above 5 and is capped.
  EXPECT_EQ(estimate_kn(2000.0, 3.0, 0.0, 0, 0.55), 1.0);
  // Undefined: no leaf area and no capacity.
  EXPECT_EQ(estimate_kn(0.0, 0.0, 0.0, 0, 0.55), M);
  EXPECT_EQ(leaf_sunlit_share(0.0, 0.5, 3.0, 0.55), M);
  EXPECT_EQ(leaf_sunlit_share(M, 0.5, 3.0, 0.55), M);
}

// Two records a day; three whole days and a partial one.
struct Fixture {
  FluxDataSet flux;
  DailyDataSet daily;
  WindowParameters windows;
  RunSettings settings;

  Fixture() {
    settings.RunPerDay = 2;
    const std::size_t n = 7;
    flux.flag.assign(n, 0);
    flux.LAI.assign(n, 3.0);
    flux.PPFD.assign(n, 500.0);
    flux.kb.assign(n, 0.5);
    flux.Ta.assign(n, 10.0);
    flux.LAI_sun.assign(n, 1.0);
    flux.LAI_shade.assign(n, 2.0);
    flux.Weight_sun.assign(n, 0.4);
    flux.Weight_shade.assign(n, 0.6);
    daily.Weight_sun.assign(4, 0.4);
    daily.Weight_shade.assign(4, 0.6);
    daily.LAI_sun.assign(4, 1.0);
    daily.LAI_shade.assign(4, 2.0);
    for (double v : {60.0, 80.0, 100.0, 120.0}) {
      windows.prm.push_back({v, 1.5, 0.55, 8.0, 0.02, M});
    }
  }
};

TEST(DailyLeafParameters, FixedKnKeepsSharesAndScalesByStructure) {
  struct Case {
    int structure;
    double vcmax25, vcmax25_leaf, vcmax25_sun_leaf;
  } cases[] = {
      // kn 0.5, e = 1 - exp(-0.5), L 3, weights 0.4 / 0.6, LAI_sun 1.
      {0, 60.0, 60.0 * 0.5 / (3.0 * (1.0 - std::exp(-0.5))), 60.0 * 0.4 / 1.0},
      {1, 60.0 * 0.4 + 60.0 * 0.6, (60.0 * 0.4 + 60.0 * 0.6) * 0.5 / (3.0 * (1.0 - std::exp(-0.5))),
       60.0 * 0.4},
      {2, 60.0 * 3.0 * (1.0 - std::exp(-0.5)) / 0.5, 60.0,
       60.0 * 3.0 * (1.0 - std::exp(-0.5)) / 0.5 * 0.4},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.settings.Kn = 0.5;
    f.settings.CanopyStructure = c.structure;
    f.windows.prm[1].assign(6, M);  // a masked day
    derive_daily_leaf_parameters(f.flux, f.daily, f.windows, f.settings);
    ASSERT_EQ(f.daily.Kn.size(), 3u);  // the partial day gets no element
    EXPECT_EQ(f.daily.Kn, (std::vector<double>{0.5, M, 0.5}));
    EXPECT_DOUBLE_EQ(f.daily.Vcmax25[0], c.vcmax25) << c.structure;
    EXPECT_DOUBLE_EQ(f.daily.vcmax25_leaf[0], c.vcmax25_leaf) << c.structure;
    EXPECT_DOUBLE_EQ(f.daily.vcmax25_sun_leaf[0], c.vcmax25_sun_leaf) << c.structure;
    EXPECT_EQ(f.daily.m_leaf[0], 8.0);
    for (const Column* column : {&f.daily.Vcmax25, &f.daily.Jmax25, &f.daily.B, &f.daily.m_leaf,
                                 &f.daily.b_shade_leaf, &f.daily.jmax25_sun_leaf}) {
      EXPECT_EQ((*column)[1], M);  // the masked day
    }
    EXPECT_EQ(f.flux.Weight_sun[0], 0.4);  // shares untouched with Kn >= 0
  }
}

TEST(DailyLeafParameters, MissingWeightKeepsTheFittedValues) {
  Fixture f;
  f.settings.Kn = 0.5;
  f.daily.Weight_sun[0] = M;
  derive_daily_leaf_parameters(f.flux, f.daily, f.windows, f.settings);
  EXPECT_EQ(f.daily.Vcmax25[0], 60.0);
  EXPECT_EQ(f.daily.m_leaf[0], 8.0);
  EXPECT_EQ(f.daily.B[0], 0.02);
  EXPECT_EQ(f.daily.Kn[0], M);
  EXPECT_EQ(f.daily.Jmax25[0], M);
  EXPECT_EQ(f.daily.vcmax25_leaf[0], M);
}

TEST(DailyLeafParameters, NoLeafAreaGivesMissingNotInfinity) {
  Fixture f;
  f.settings.Kn = 0.5;
  f.daily.LAI_sun[0] = 0.0;
  f.daily.LAI_shade[0] = 0.0;
  f.flux.LAI[1] = 0.0;
  derive_daily_leaf_parameters(f.flux, f.daily, f.windows, f.settings);
  EXPECT_EQ(f.daily.vcmax25_leaf[0], M);
  EXPECT_EQ(f.daily.vcmax25_sun_leaf[0], M);
  EXPECT_EQ(f.daily.b_shade_leaf[0], M);
  // A missing LAI on the closing record gives no per-leaf value, not a
  // number made from the missing-value marker.
  Fixture h;
  h.settings.Kn = 0.5;
  h.settings.CanopyStructure = 2;
  h.flux.LAI[3] = M;
  derive_daily_leaf_parameters(h.flux, h.daily, h.windows, h.settings);
  EXPECT_EQ(h.daily.Vcmax25[1], M);
  EXPECT_EQ(h.daily.vcmax25_sun_leaf[1], M);
  EXPECT_EQ(h.daily.vcmax25_leaf[1], 80.0);
  // No sunlit leaves but shaded ones: the sunlit-leaf values are the shaded ones.
  Fixture g;
  g.settings.Kn = 0.5;
  g.daily.LAI_sun[0] = 0.0;
  derive_daily_leaf_parameters(g.flux, g.daily, g.windows, g.settings);
  EXPECT_EQ(g.daily.vcmax25_sun_leaf[0], g.daily.vcmax25_shade_leaf[0]);
  EXPECT_EQ(g.daily.b_sun_leaf[0], g.daily.b_shade_leaf[0]);
}

TEST(DailyLeafParameters, EstimatedKnRecomputesSharesAndUsesColdFallback) {
  Fixture f;
  f.settings.Kn = -1.0;
  f.settings.CanopyStructure = 0;
  f.flux.Ta[1] = -5.0;           // day 0 closes cold
  f.flux.Ta[5] = -5.0;           // day 2 closes cold ...
  f.windows.prm[2][0] = 2000.0;  // ... and its estimate fails (capped at 1)
  derive_daily_leaf_parameters(f.flux, f.daily, f.windows, f.settings);
  const double kn0 = estimate_kn(60.0, 3.0, 0.0, 0, f.settings.Omega);
  EXPECT_EQ(f.daily.Kn[0], kn0);
  EXPECT_EQ(f.daily.Kn[2], kn0);  // the median of the cold days
  // Record shares from the record's kn; daily shares are their mean.
  const double C = leaf_sunlit_share(kn0, 0.5, 3.0, f.settings.Omega);
  EXPECT_EQ(f.flux.Weight_sun[0], C);
  EXPECT_DOUBLE_EQ(f.flux.LAI_shade[0], (1.0 - C) * 3.0);
  EXPECT_DOUBLE_EQ(f.daily.Weight_sun[0], C);
  EXPECT_DOUBLE_EQ(f.daily.LAI_sun[0], C * 3.0);
}

TEST(DailyLeafParameters, LitRecordWithoutShareBlanksTheDaysShares) {
  // Day 1 is masked (no Vcmax25) and day 2 has a lit record with a missing
  // LAI: their mean shares are undefined. Day 0 is recomputed as usual.
  Fixture f;
  f.settings.Kn = -1.0;
  f.windows.prm[1].assign(6, M);
  f.flux.LAI[4] = M;
  derive_daily_leaf_parameters(f.flux, f.daily, f.windows, f.settings);
  for (std::size_t d : {1u, 2u}) {
    EXPECT_EQ(f.daily.Weight_sun[d], M) << d;
    EXPECT_EQ(f.daily.Weight_shade[d], M) << d;
    EXPECT_EQ(f.daily.LAI_sun[d], M) << d;
    EXPECT_EQ(f.daily.LAI_shade[d], M) << d;
  }
  EXPECT_EQ(f.flux.Weight_sun[2], 0.4);  // the masked day's records keep their shares
  EXPECT_EQ(f.flux.Weight_sun[4], 0.4);
  EXPECT_NE(f.flux.Weight_sun[5], 0.4);  // the other record of day 2 is recomputed
  EXPECT_NE(f.daily.Weight_sun[0], 0.4);
  EXPECT_EQ(f.daily.Weight_shade[0], 1.0 - f.daily.Weight_sun[0]);
}

}  // namespace
}  // namespace fluxcanopy
