/*
 * Checks the canopy models against closed formulas and against direct runs of the leaf solver. A
 * typical test makes a configuration, a CanopyModel and the midday record, changes the inputs
 * under study, runs one model and reads model.results. Light, leaf area and capacity are tested by
 * conservation: the parts must add up to the canopy total. Runs also have to leave
 * model.parameters as they found them, and a gap in an input has to come out as MISSING_VALUE.
 */
#include "physiology/canopy_models.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/missing_value.h"
#include "core/run_settings.h"
#include "micromet/canopy_radiation.h"
#include "optim/daily_leaf_parameters.h"
#include "physiology/leaf_solver.h"

namespace fluxcanopy {
namespace {

// Structure 0 serves the big-leaf tests, 1 the two-leaf tests, and 2 and 3 the multilayer ones.
// With omega_optimization 1, big-leaf and two-leaf runs recompute the light partition for the
// current Omega; with 0 they take the record's columns.
ModelConfiguration configuration(int structure, int omega_optimization = 0) {
  ModelConfiguration c;
  c.canopy_structure = static_cast<Canopy>(structure);
  c.OmegaOptimization = omega_optimization;
  c.Kn = 0.3;
  c.biochemistry = select_biochemistry(PhotosynthesisVariant::kDePuryFarquhar1997);
  c.compensation_point = select_compensation_point(PhotosynthesisVariant::kDePuryFarquhar1997);
  return c;
}

// A sunny midday record of a canopy with LAI 2.5.
CanopyRecord midday() {
  CanopyRecord r;
  r.Ca = 390.0;
  r.APAR = 1100.0;
  r.Ta = 24.0;
  r.TL = 25.0;
  r.q = 10.0;
  r.qsat_Ts = 20.0;
  r.Pa = 1000.0;
  r.gc = 0.01;
  r.ga = 0.04;
  r.T_growth = 20.0;
  r.F_L = 2.0;
  r.L_t = 2.5;
  // Sunlit and shaded light add up to APAR: 800 + 300 = 1100.
  r.PPFD_sun = 800.0;
  r.PPFD_shade = 300.0;
  r.Weight_sun = 0.6;
  r.PPFD_direct = 1000.0;
  r.PPFD_diffuse = 300.0;
  r.kb = 0.6;
  r.kb_prime = 0.55;
  r.rho_cb = 0.03;
  r.rho_cd = 0.04;
  return r;
}

TEST(CanopyModelsTest, SunShadeWithSunBelowHorizon) {
  const ModelConfiguration config = configuration(0);
  CanopyModel model(MISSING_VALUE, config);
  model.parameters.Omega = 0.8;
  const double L = 3.0, Id = 50.0, rho_cd = 0.04;
  // Zero direct light and kb = 0 leave only the diffuse part. transmitted is exp(-1.7256), about
  // 0.178, so 0.96 * 50 * 0.822 = 39.45 is absorbed on the way down and 0.94 more after reflection
  // from the soil.
  const SunShade s =
      sun_shade_radiation(model.parameters, 0.0, Id, L, 0.0, -2.0, 0.03, rho_cd, 0.3);
  EXPECT_EQ(s.L_sun, 0.0);
  const double transmitted = std::exp(-0.719 * L * 0.8);
  // All absorbed diffuse light, plus the soil-reflected part given to the sunlit class.
  EXPECT_NEAR(s.I_sun + s.I_shade,
              (1.0 - rho_cd) * Id * (1.0 - transmitted) + transmitted * (1.0 - rho_cd) * Id * 0.11,
              1e-10);
  // With kb = 0 the share's leaf-area terms cancel and the leading Omega
  // remains, as in the radiation step's Weight_sun.
  EXPECT_DOUBLE_EQ(s.w_sun, 0.8);
  // A gap in direct light makes the partition missing, although the diffuse light is known.
  const SunShade missing =
      sun_shade_radiation(model.parameters, MISSING_VALUE, Id, L, 0.0, -2.0, 0.03, rho_cd, 0.3);
  EXPECT_EQ(missing.I_sun, MISSING_VALUE);
}

TEST(CanopyModelsTest, LayerProfile) {
  struct Case {
    const char* what;
    double L_t, kb, Ib;
    int layers;
    double last_layer;  // m2 m-2
  } cases[] = {
      {"2.5 layers", 2.5, 0.6, 1000.0, 3, 0.5},   {"single thin layer", 0.6, 0.6, 1000.0, 1, 0.6},
      {"whole layers", 3.0, 0.6, 1000.0, 3, 1.0}, {"sun below the horizon", 2.5, 0.0, 0.0, 3, 0.5},
      {"no light at all", 2.5, 0.0, 0.0, 3, 0.5},
  };
  const ModelConfiguration config = configuration(2);
  // Layers hold one unit of leaf area, with the remainder in the last: 2.5 gives 1, 1 and 0.5,
  // while 3.0 gives three full layers and no empty fourth.
  for (const Case& c : cases) {
    CanopyModel model(MISSING_VALUE, config);
    model.parameters.Omega = 0.7;
    CanopyRecord r = midday();
    r.L_t = c.L_t;
    r.kb = c.kb;
    r.PPFD_direct = c.Ib;
    // Both light columns are now 0 but 900 still has to be shared out. Layer weights taken from
    // the columns alone would sum to zero and give 0 / 0.
    if (std::string(c.what) == "no light at all") r.PPFD_diffuse = 0.0;
    const double I_canopy = 900.0;
    const double Kn = 0.3;
    LayerProfile profile(model.parameters, r, I_canopy, Kn);
    ASSERT_EQ(profile.layer_count(), c.layers) << c.what;
    // Layer values are per unit leaf area, so each is multiplied by leaf_area before it is added
    // to a canopy total.
    double absorbed = 0.0, sunlit_area = 0.0, capacity = 0.0;
    for (int i = 0; i < profile.layer_count(); ++i) {
      const LayerLight l = profile.layer(i);
      const double expected_area = i + 1 < c.layers ? 1.0 : c.last_layer;
      EXPECT_NEAR(l.leaf_area, expected_area, 1e-12) << c.what << " layer " << i;
      absorbed += l.absorbed * l.leaf_area;
      sunlit_area += l.sunlit_fraction * l.leaf_area;
      capacity += l.capacity * l.leaf_area;
      // Sunlit and shaded leaves share the layer's absorbed light.
      EXPECT_NEAR(l.sunlit_fraction * l.sunlit + (1.0 - l.sunlit_fraction) * l.shaded, l.absorbed,
                  1e-9 * l.absorbed)
          << c.what << " layer " << i;
      EXPECT_GE(l.sunlit, l.shaded) << c.what;
      // Without a beam there are no sunlit leaves, yet the sunlit value must still be a usable
      // number, equal to the shaded one.
      if (c.kb == 0.0) {
        EXPECT_EQ(l.sunlit_fraction, 0.0) << c.what;
        EXPECT_DOUBLE_EQ(l.sunlit, l.shaded) << c.what;
      }
    }
    EXPECT_NEAR(absorbed, I_canopy, 1e-9 * I_canopy) << c.what;
    // For kb 0.6, L_t 2.5 and Omega 0.7 this is (1 - exp(-1.05)) / 0.6, about 1.08 of the 2.5
    // units of leaf area. The formula divides by kb, so kb = 0 is set apart and counts as no
    // sunlit area.
    const double L_sun = c.kb != 0.0 ? (1.0 - std::exp(-c.kb * c.L_t * 0.7)) / c.kb : 0.0;
    EXPECT_NEAR(sunlit_area, L_sun, 1e-12) << c.what;
    // Capacity falls with depth as exp(-Kn * l). Its integral for L_t 2.5 is (1 - exp(-0.75)) /
    // 0.3, about 1.76.
    EXPECT_NEAR(capacity, (1.0 - std::exp(-Kn * c.L_t)) / Kn, 1e-12) << c.what;
  }
}

TEST(CanopyModelsTest, SingleLayerTakesTheWholeCanopyLight) {
  const ModelConfiguration config = configuration(2);
  CanopyModel model(MISSING_VALUE, config);
  CanopyRecord r = midday();
  r.L_t = 0.8;
  LayerProfile profile(model.parameters, r, 600.0, 0.0);
  ASSERT_EQ(profile.layer_count(), 1);
  // Absorbed light is per unit leaf area, so 600 over 0.8 gives 750.
  EXPECT_NEAR(profile.layer(0).absorbed, 600.0 / 0.8, 1e-9);
  EXPECT_DOUBLE_EQ(profile.layer(0).capacity, 1.0);  // Kn = 0: uniform capacity
}

TEST(CanopyModelsTest, MultilayerVcmax25Bound) {
  // The limit is inclusive: 200 runs and 200.1 is turned away. Jmax25 is the same in both runs, so
  // Vcmax25 alone decides.
  for (int structure : {2, 3}) {
    const ModelConfiguration config = configuration(structure);
    CanopyModel runs(MISSING_VALUE, config);
    runs.parameters.Vcmax25 = 200.0;
    runs.parameters.Jmax25 = 400.0;
    run_multilayer(runs, midday());
    EXPECT_GT(runs.results.A, 0.0) << structure;
    EXPECT_FALSE(is_missing(runs.results.Ci)) << structure;

    CanopyModel rejected(MISSING_VALUE, config);
    rejected.parameters.Vcmax25 = 200.1;
    rejected.parameters.Jmax25 = 400.0;
    run_multilayer(rejected, midday());
    EXPECT_EQ(rejected.results.A, canopy::kRejectedAssimilation) << structure;
  }
}

TEST(CanopyModelsTest, MultilayerSunAndShadeAddUp) {
  const ModelConfiguration config = configuration(3);
  CanopyModel model(MISSING_VALUE, config);
  run_multilayer(model, midday());
  EXPECT_GT(model.results.A_sun, 0.0);
  EXPECT_GT(model.results.A_shade, 0.0);
  EXPECT_NEAR(model.results.A, model.results.A_sun + model.results.A_shade, 1e-9 * model.results.A);
  // A new CanopyModel starts with 98.0 and 0.008. Scaled values left behind by a run would distort
  // the next record solved with the same model.
  EXPECT_EQ(model.parameters.Vcmax25, 98.0);  // parameters restored
  EXPECT_EQ(model.parameters.b, 0.008);
}

TEST(CanopyModelsTest, BigLeafAbsorbedLight) {
  const CanopyRecord r = midday();
  {
    // Without Omega optimization the big leaf equals one solve_leaf call on the APAR column, so
    // the results are compared exactly.
    const ModelConfiguration config = configuration(0, 0);
    CanopyModel canopy(MISSING_VALUE, config);
    run_big_leaf(canopy, r);
    CanopyModel leaf(MISSING_VALUE, config);
    solve_leaf(leaf, leaf_environment(r, r.APAR, r.F_L));
    EXPECT_EQ(canopy.results.A, leaf.results.A);
    EXPECT_EQ(canopy.results.transpiration, leaf.results.transpiration);
  }
  {
    const ModelConfiguration config = configuration(0, 1);
    CanopyModel canopy(MISSING_VALUE, config);
    // The partition depends on Omega, so both models need the same value before they run.
    canopy.parameters.Omega = 1.0;
    run_big_leaf(canopy, r);
    CanopyModel leaf(MISSING_VALUE, config);
    leaf.parameters.Omega = 1.0;
    const SunShade s = sun_shade_radiation(leaf.parameters, r.PPFD_direct, r.PPFD_diffuse, r.L_t,
                                           r.kb, r.kb_prime, r.rho_cb, r.rho_cd, 0.2);
    solve_leaf(leaf, leaf_environment(r, s.I_sun + s.I_shade, r.F_L));
    EXPECT_EQ(canopy.results.A, leaf.results.A);
    // If the recomputed light happened to equal APAR, the comparison above could not tell the two
    // light sources apart.
    EXPECT_NE(s.I_sun + s.I_shade, r.APAR);
  }
}

TEST(CanopyModelsTest, TwoLeafSumsItsLeaves) {
  const ModelConfiguration config = configuration(1);
  const CanopyRecord r = midday();
  CanopyModel model(MISSING_VALUE, config);
  run_two_leaf(model, r);
  EXPECT_NEAR(model.results.A, model.results.A_sun + model.results.A_shade, 1e-12);
  EXPECT_EQ(model.parameters.Vcmax25, 98.0);
  EXPECT_EQ(model.parameters.Jmax25, 205.8);
  EXPECT_EQ(model.parameters.b, 0.008);

  // The sunlit leaf is a leaf with w_sun times the capacity and intercept.
  CanopyModel sun(MISSING_VALUE, config);
  // A Weight_sun of 0.6 turns 98 into 58.8, 205.8 into 123.48 and 0.008 into 0.0048. The last
  // argument of leaf_environment is 1.0 here, not F_L as for the big leaf.
  sun.parameters.Vcmax25 = 98.0 * r.Weight_sun;
  sun.parameters.Jmax25 = 205.8 * r.Weight_sun;
  sun.parameters.b = 0.008 * r.Weight_sun;
  solve_leaf(sun, leaf_environment(r, r.PPFD_sun, 1.0));
  EXPECT_EQ(model.results.A_sun, sun.results.A);
  EXPECT_FALSE(is_missing(model.results.Ci));
  EXPECT_GE(model.results.gs, model.parameters.b);

  // One missing leaf makes the whole canopy missing; the sunlit part alone would pass for a valid
  // but low total.
  CanopyRecord gap = r;
  gap.PPFD_shade = MISSING_VALUE;
  CanopyModel missing(MISSING_VALUE, config);
  run_two_leaf(missing, gap);
  EXPECT_EQ(missing.results.A, MISSING_VALUE);
}

// Kn = 0 leaves the sunlit share of capacity undefined (0/0): a two-leaf run
// that recomputes it for the current Omega has no result, while one that
// takes the Weight_sun column runs.
TEST(CanopyModelsTest, TwoLeafWithKnZero) {
  struct Case {
    int omega_optimization;
    bool missing;
  } cases[] = {{0, false}, {1, true}};
  for (const Case& c : cases) {
    ModelConfiguration config = configuration(1, c.omega_optimization);
    config.Kn = 0.0;
    CanopyModel model(MISSING_VALUE, config);
    run_two_leaf(model, midday());
    EXPECT_EQ(is_missing(model.results.A), c.missing) << c.omega_optimization;
    EXPECT_EQ(is_missing(model.results.transpiration), c.missing) << c.omega_optimization;
  }
  // The share reports 0 / 0 as MISSING_VALUE, whereas LayerProfile takes Kn = 0 as a uniform
  // capacity of 1.
  EXPECT_EQ(canopy::sunlit_capacity_share(0.7, 0.6, 2.5, 0.0), MISSING_VALUE);
}

// The sunlit share of capacity carries the clumping index in front (the
// sunlit leaf density is Omega exp(-Omega kb l)): about 0.32 at Omega 0.5,
// kb 0.5, L 4, Kn 0.3, where the share without it is twice as large. Every
// place that needs the share (the radiation step's Weight_sun, the
// partition for a candidate Omega, the daily shares) gives the same number.
TEST(CanopyModelsTest, SunlitCapacityShareIsOneFormulaForEveryCaller) {
  struct Case {
    double Omega, kb, L, Kn;
  } cases[] = {
      {0.5, 0.5, 4.0, 0.3}, {0.8, 1.3, 2.5, 0.2}, {1.0, 0.0, 3.0, 0.7}, {0.35, 4.0, 6.0, 0.15}};
  for (const Case& c : cases) {
    // In the first case x is 1.0: 0.5 * (1 - exp(-1.3)) / 1.3 is 0.2798, and divided by 0.8639 it
    // gives 0.3239. In the third kb is 0, so the share is Omega itself, 1.0.
    const double x = c.Omega * c.kb * c.L;
    const double expected =
        (c.Omega * (1.0 - std::exp(-c.Kn - x)) / (x + c.Kn)) / ((1.0 - std::exp(-c.Kn)) / c.Kn);
    const double share = canopy::sunlit_capacity_share(c.Omega, c.kb, c.L, c.Kn);
    // The formula written out here may round differently, hence the tolerance. The callers below
    // are compared exactly, so a separately coded formula in one of them could fail on the last
    // bit.
    EXPECT_NEAR(share, expected, 1e-14) << c.Omega << " " << c.kb;

    ModelConfiguration config = configuration(1, 1);
    CanopyModel model(MISSING_VALUE, config);
    model.parameters.Omega = c.Omega;
    const SunShade partition =
        sun_shade_radiation(model.parameters, 600.0, 200.0, c.L, c.kb, 0.8, 0.04, 0.05, c.Kn);
    EXPECT_EQ(partition.w_sun, share);

    RunSettings settings;
    settings.Omega = c.Omega;
    settings.Kn = c.Kn;
    CanopyRadiationInput in;
    in.LAI = c.L;
    in.PPFD = 800.0;
    // A sine of 1 keeps kb equal to c.kb without rounding, which the exact comparison needs.
    in.sin_elevation = 1.0;
    in.G = c.kb;  // kb = G / sin(elevation)
    in.light.ppfd = 800.0;
    in.light.direct = 600.0;
    in.light.diffuse = 200.0;
    const CanopyRadiation radiation = sun_shade_radiation(in, settings);
    EXPECT_EQ(radiation.Weight_sun, share);
    EXPECT_EQ(radiation.Weight_shade, 1.0 - share);

    // The order here is Kn, kb, L, Omega, the reverse of sunlit_capacity_share at both ends. All
    // four are doubles, so a swap would compile unnoticed.
    EXPECT_EQ(leaf_sunlit_share(c.Kn, c.kb, c.L, c.Omega), share);
  }
  EXPECT_NEAR(canopy::sunlit_capacity_share(0.5, 0.5, 4.0, 0.3), 0.3239, 1e-4);
}

TEST(CanopyModelsTest, EnergyBalanceLeafTemperature) {
  const ModelConfiguration config = configuration(0);
  CanopyRecord r = midday();
  // TL is set well away from Ta = 24, so a result near Ta cannot be the record's own leaf
  // temperature handed back.
  r.TL = 30.0;
  r.ga = 1000.0;  // perfectly coupled: the leaf takes the air temperature
  CanopyModel coupled(MISSING_VALUE, config);
  const double TL = run_big_leaf_energy_balance(coupled, r, 500.0, 50.0, 2.44e6);
  EXPECT_NEAR(TL, r.Ta, 0.1);

  CanopyRecord loose = midday();
  // With a small ga heat leaves the leaf slowly, so it has to end up warmer than the air.
  loose.ga = 0.01;
  CanopyModel warm(MISSING_VALUE, config);
  EXPECT_GT(run_big_leaf_energy_balance(warm, loose, 600.0, 20.0, 2.44e6), loose.Ta);

  CanopyModel missing(MISSING_VALUE, config);
  // The record is complete and only the energy input is a gap. Both the returned temperature and
  // the stored assimilation must show it.
  EXPECT_EQ(run_big_leaf_energy_balance(missing, r, MISSING_VALUE, 20.0, 2.44e6), MISSING_VALUE);
  EXPECT_EQ(missing.results.A, MISSING_VALUE);
}

}  // namespace
}  // namespace fluxcanopy
