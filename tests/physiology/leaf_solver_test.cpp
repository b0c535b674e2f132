#include "physiology/leaf_solver.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/missing_value.h"
#include "physiology/stomatal_conductance.h"

namespace fluxcanopy {
namespace {

ModelConfiguration configuration(int variant, int stomatal_model) {
  ModelConfiguration c;
  c.photosynthesis_variant = static_cast<PhotosynthesisVariant>(variant);
  c.stomatal_model = static_cast<StomatalModel>(stomatal_model);
  c.biochemistry = select_biochemistry(c.photosynthesis_variant);
  c.compensation_point = select_compensation_point(c.photosynthesis_variant);
  return c;
}

// One limitation of the coupled system, in ppm and umol m-2 s-1.
struct Limitation {
  double V, e, d;  // rate (umol m-2 s-1), electron factor, d (Pa)
};

struct CubicCase {
  Limitation limit;
  double f_h;  // --
  double gb;   // CO2 conductance (mol m-2 s-1)
};

constexpr double kP = 1000.0;   // hPa
constexpr double kCa = 380.0;   // ppm
constexpr double kGamma = 4.0;  // Pa
constexpr double kRd = 1.0;     // umol m-2 s-1

const CubicCase kCubicCases[] = {
    {{60.0, 1.0, 70.0}, 0.5, 0.5},  {{60.0, 1.0, 70.0}, 0.9, 2.0}, {{150.0, 4.0, 32.0}, 0.5, 0.5},
    {{150.0, 4.0, 32.0}, 0.9, 2.0}, {{20.0, 1.0, 70.0}, 0.3, 0.1}, {{300.0, 4.0, 32.0}, 1.0, 5.0},
};

// The limited rate V (Ci - Gamma*) / (e Ci + d) - Rd at the Ci that the
// stomatal (Ball-Berry) and diffusion equations give for the rate A.
double limited_rate_at_implied_ci(const CanopyModel& model, const CubicCase& c, double A) {
  const double Kp = c.limit.d * 1e6 / (100.0 * kP);
  const double Gp = kGamma * 1e6 / (100.0 * kP);
  const double Cs = surface_co2(kCa, A, c.gb);
  const double gs = stomatal_conductance(model.parameters, A, Cs, c.f_h, kGamma, kP);
  const double Ci = intercellular_co2(kCa, A, gs / 1.647, c.gb);
  return c.limit.V * (Ci - Gp) / (c.limit.e * Ci + Kp) - kRd;
}

TEST(LeafSolverTest, CubicC3RootSolvesTheCoupledEquations) {
  const ModelConfiguration config = configuration(0, 0);
  CanopyModel model(MISSING_VALUE, config);
  model.parameters.m = 9.0;
  model.parameters.b = 0.01;
  for (const CubicCase& c : kCubicCases) {
    const double A = cubic_c3(model.parameters, c.limit.V, c.limit.e, c.limit.d, kCa, kGamma, c.f_h,
                              kRd, c.gb, kP);
    ASSERT_FALSE(is_missing(A));
    EXPECT_NEAR(A, limited_rate_at_implied_ci(model, c, A), 1e-9 * std::fabs(A))
        << "V " << c.limit.V << " f_h " << c.f_h << " gb " << c.gb;
  }
}

TEST(LeafSolverTest, FixedPointAndCubicAgree) {
  const ModelConfiguration config = configuration(0, 0);
  CanopyModel model(MISSING_VALUE, config);
  model.parameters.m = 9.0;
  model.parameters.b = 0.01;
  int compared = 0;
  for (const CubicCase& c : kCubicCases) {
    // Fixed point on Ci of the single-limitation system, iterated to
    // convergence as solve_leaf does.
    const double Kp = c.limit.d * 1e6 / (100.0 * kP);
    const double Gp = kGamma * 1e6 / (100.0 * kP);
    double Ci = 0.7 * kCa;
    double A = 0.0;
    bool converged = false;
    for (int n = 0; n < 500 && !converged; ++n) {
      A = c.limit.V * (Ci - Gp) / (c.limit.e * Ci + Kp) - kRd;
      const double Cs = surface_co2(kCa, A, c.gb);
      const double gs = stomatal_conductance(model.parameters, A, Cs, c.f_h, kGamma, kP);
      const double next = intercellular_co2(kCa, A, gs / 1.647, c.gb);
      converged = std::fabs(next - Ci) < 1e-12;
      Ci = next;
    }
    if (!converged) continue;
    const double cubic = cubic_c3(model.parameters, c.limit.V, c.limit.e, c.limit.d, kCa, kGamma,
                                  c.f_h, kRd, c.gb, kP);
    EXPECT_NEAR(cubic, A, 1e-9 * std::fabs(A)) << "V " << c.limit.V << " gb " << c.gb;
    ++compared;
  }
  EXPECT_GE(compared, 4);  // most cases converge
}

TEST(LeafSolverTest, CubicC3WithoutConductanceHasNoRoot) {
  const ModelConfiguration config = configuration(0, 0);
  CanopyModel model(MISSING_VALUE, config);
  EXPECT_EQ(cubic_c3(model.parameters, 60.0, 1.0, 70.0, kCa, kGamma, 0.7, kRd, 0.0, kP),
            MISSING_VALUE);
}

TEST(LeafSolverTest, CubicC4RootSatisfiesItsCubic) {
  const ModelConfiguration config = configuration(10, 0);
  CanopyModel model(MISSING_VALUE, config);
  model.parameters.Vcmax25 = 40.0;
  model.parameters.m = 4.0;
  model.parameters.b = 0.04;
  for (double I : {100.0, 500.0, 1500.0}) {
    for (double t : {15.0, 25.0, 35.0}) {
      const double f_h = 0.7;
      const double A = cubic_c4(model.parameters, kCa, I, t, f_h, kP, 1.0);
      ASSERT_NE(A, kNoC4Root);
      const C4Parameters c4 = c4_parameters(model.parameters, t, I, 1.0);
      const double rho_c = 1.0 / (kCa * 1e-6);
      const double M = c4.M / 1e6;
      const double Rd = c4.Rd / 1e6;
      const double k = 0.7 * std::pow(2.0, (t - 25.0) * 0.1);
      const double mh = model.parameters.m * f_h;
      const double p = mh * M;
      const double b = model.parameters.b;
      const double terms[4] = {0.93 * mh * rho_c,
                               1.647 * k - p * rho_c - mh * k + 0.93 * b - 0.93 * mh * Rd * rho_c,
                               (p - 1.647 * Rd) * k - 1.647 * M * k + mh * Rd * k + p * Rd * rho_c -
                                   M * b - k * b / rho_c,
                               M * b * k / rho_c + 1.647 * M * Rd * k - p * Rd * k};
      const double x = A * 1e-6;
      const double parts[4] = {terms[0] * x * x * x, terms[1] * x * x, terms[2] * x, terms[3]};
      const double residual = parts[0] + parts[1] + parts[2] + parts[3];
      const double scale =
          std::fabs(parts[0]) + std::fabs(parts[1]) + std::fabs(parts[2]) + std::fabs(parts[3]);
      EXPECT_LT(std::fabs(residual), 1e-9 * scale) << "I " << I << " t " << t;
      EXPECT_GT(A, 0.0);
      EXPECT_LT(A, c4.M);
    }
  }
}

// With m f_h = 0 (a Leuning leaf without D0) the C4 cubic's leading term
// vanishes and its root is not a number: the leaf has no result, and the
// two-leaf and layer models see a missing leaf instead of a rate of -999.999.
TEST(LeafSolverTest, CubicC4WithoutHumidityTermIsMissing) {
  const ModelConfiguration config = configuration(10, 1);
  CanopyModel model(MISSING_VALUE, config);
  model.parameters.Vcmax25 = 40.0;
  model.parameters.m = 4.0;
  model.parameters.b = 0.04;
  EXPECT_EQ(cubic_c4(model.parameters, kCa, 1000.0, 25.0, 0.0, kP, 1.0), MISSING_VALUE);
  EXPECT_NE(cubic_c4(model.parameters, kCa, 1000.0, 25.0, 0.7, kP, 1.0), MISSING_VALUE);
}

LeafEnvironment environment(double I) {
  LeafEnvironment env;
  env.Ca = kCa;
  env.I = I;
  env.Ta = 24.0;
  env.TL = 25.0;
  env.q = 10.0;
  env.qsat_Ts = 20.0;
  env.P = kP;
  env.g_surface = 0.01;
  env.ga = 0.04;
  env.Tg = 20.0;
  env.r_f = 1.0;
  return env;
}

TEST(LeafSolverTest, ForwardSolutionInvariants) {
  struct Case {
    int variant, stomatal_model;
    double I;
  } cases[] = {{0, 0, 0.0},   {0, 0, 200.0},  {0, 0, 1500.0}, {1, 0, 800.0}, {2, 1, 800.0},
               {3, 0, 800.0}, {4, 1, 1500.0}, {5, 0, 1500.0}, {5, 1, 200.0}, {0, 1, 1500.0}};
  for (const Case& c : cases) {
    const ModelConfiguration config = configuration(c.variant, c.stomatal_model);
    CanopyModel model(MISSING_VALUE, config);
    model.parameters.D0 = 15.0;
    model.parameters.b = 0.02;
    solve_leaf(model, environment(c.I));
    const std::string what = "variant " + std::to_string(c.variant) + " model " +
                             std::to_string(c.stomatal_model) + " I " + std::to_string(c.I);
    ASSERT_FALSE(is_missing(model.results.Ci)) << what;
    EXPECT_GE(model.results.gs, model.parameters.b) << what;
    EXPECT_GE(model.results.gsc, model.parameters.b / 1.647) << what;
    EXPECT_GT(model.results.transpiration, 0.0) << what;  // the leaf is moister than the air
    if (c.I > 0.0) {
      EXPECT_LT(model.results.Ci, kCa) << what;
      EXPECT_GE(model.results.A_ga_gs, model.results.A_gs) << what;
      EXPECT_GE(model.results.A_gs, model.results.A) << what;
      EXPECT_GT(model.results.A, 0.0) << what;
    } else {
      EXPECT_GT(model.results.Ci, kCa) << what;  // respiring in the dark
    }
  }
}

// The shaded leaf of a two-leaf canopy whose whole capacity is sunlit (kb = 0
// at night gives a sunlit share of 1) has Vcmax25, Jmax25 and b all 0. Its
// stomatal conductance is 0, so Ci must come from the guarded form (Ca), not
// from a 0/0 that sends the leaf to the cubic, where the double root at
// |x| = 1 falls either side of 1 by rounding.
TEST(LeafSolverTest, LeafWithoutCapacityAssimilatesNothing) {
  for (int variant : {0, 1, 2, 3, 4, 5}) {
    const ModelConfiguration config = configuration(variant, 0);
    CanopyModel model(MISSING_VALUE, config);
    model.parameters.assign_parameters({0.0, 2.0, 0.6, 9.0, 0.0});
    for (double I : {0.0, 50.0}) {
      solve_leaf(model, environment(I));
      const std::string what = "variant " + std::to_string(variant) + " I " + std::to_string(I);
      EXPECT_EQ(model.results.A, 0.0) << what;
      EXPECT_EQ(model.results.Ci, kCa) << what;
      EXPECT_EQ(model.results.gsc, 0.0) << what;
      EXPECT_FALSE(is_missing(model.results.transpiration)) << what;
    }
  }
}

TEST(LeafSolverTest, C4Outputs) {
  const ModelConfiguration config = configuration(10, 1);
  CanopyModel model(MISSING_VALUE, config);
  model.parameters.Vcmax25 = 40.0;
  model.parameters.m = 4.0;
  model.parameters.b = 0.04;
  model.parameters.D0 = 15.0;
  LeafEnvironment env = environment(1000.0);
  env.r_f = 2.5;
  solve_leaf(model, env);
  EXPECT_EQ(model.results.Jmax, MISSING_VALUE);
  EXPECT_DOUBLE_EQ(model.results.Av, 0.7 * kCa);
  EXPECT_DOUBLE_EQ(model.results.Aj, 0.0528 * 1000.0);
  EXPECT_DOUBLE_EQ(model.results.Rd, c4_parameters(model.parameters, env.TL, env.I, 2.5).Rd);
  EXPECT_DOUBLE_EQ(model.results.Vcmax, c4_parameters(model.parameters, env.TL, env.I, 1.0).Vm);
  EXPECT_FALSE(is_missing(model.results.Ci));
  EXPECT_GT(model.results.A, 0.0);
}

TEST(LeafSolverTest, RejectionBounds) {
  struct Forward {
    double Ci;
    bool rejected;
  } forward[] = {{570.0, false}, {std::nextafter(570.0, 1e9), true}, {-0.001, true}, {0.0, false}};
  for (const Forward& c : forward) {
    EXPECT_EQ(forward_ci_rejected(c.Ci, 380.0), c.rejected) << c.Ci;
  }
  struct Inverse {
    double Ci, A_obs, Av, Aj;
    bool rejected;
  } inverse[] = {
      {380.0, 5.0, 10.0, 10.0, false},         {380.01, 5.0, 10.0, 10.0, true},
      {500.0, -2.0, 10.0, 10.0, false},        {500.0, 0.0, 10.0, 10.0, false},
      {-1.0, -2.0, 10.0, 10.0, true},          {300.0, 5.0, -10.0, 10.0, false},
      {300.0, 5.0, -10.01, 10.0, true},        {300.0, 5.0, 10.0, -10.01, true},
      {300.0, 5.0, MISSING_VALUE, 10.0, true},
  };
  for (const Inverse& c : inverse) {
    EXPECT_EQ(inverse_rejected(c.Ci, 380.0, c.A_obs, c.Av, c.Aj), c.rejected)
        << c.Ci << " " << c.A_obs << " " << c.Av << " " << c.Aj;
  }
}

// The forward form's stomatal state comes from the net assimilation of its
// fixed point (its reported A is the gross rate at the final Ci); the
// inverse form given that net rate reproduces gs, Ci and transpiration, for
// C3 and C4 leaves in both stomatal forms.
TEST(LeafSolverTest, InverseFormGivenTheForwardNetRateReproducesTheForwardState) {
  struct Case {
    int variant, stomatal_model;
    double I;
  } cases[] = {{0, 0, 200.0}, {0, 0, 1500.0}, {5, 1, 800.0}, {10, 0, 1000.0}, {10, 1, 1000.0}};
  for (const Case& c : cases) {
    const ModelConfiguration config = configuration(c.variant, c.stomatal_model);
    CanopyModel forward(MISSING_VALUE, config);
    forward.parameters.D0 = 15.0;
    if (c.variant == 10) forward.parameters.m = 4.0;
    const LeafEnvironment env = environment(c.I);
    solve_leaf(forward, env);
    ASSERT_FALSE(is_missing(forward.results.Ci)) << c.variant;
    const double rho_m = 34.530386740331494 * moist_air_density(env.TL, kP, 100.0, 0);
    const double gbc = co2_boundary_conductance(env.ga, rho_m);
    // Net rate from the diffusion equation of the final state.
    const double A_net =
        (kCa - forward.results.Ci) * forward.results.gsc * gbc / (forward.results.gsc + gbc);
    CanopyModel inverse(MISSING_VALUE, config);
    inverse.parameters.D0 = forward.parameters.D0;
    inverse.parameters.m = forward.parameters.m;
    solve_leaf_given_assimilation(inverse, env, A_net);
    EXPECT_NEAR(inverse.results.gs, forward.results.gs, 1e-9 * forward.results.gs) << c.variant;
    EXPECT_NEAR(inverse.results.Ci, forward.results.Ci, 1e-7) << c.variant;
    EXPECT_NEAR(inverse.results.transpiration, forward.results.transpiration,
                1e-9 * forward.results.transpiration)
        << c.variant;
  }
}

TEST(LeafSolverTest, InverseSolution) {
  const ModelConfiguration config = configuration(0, 0);
  CanopyModel model(MISSING_VALUE, config);
  model.results.A = 123.0;
  solve_leaf_given_assimilation(model, environment(1200.0), 15.0);
  EXPECT_DOUBLE_EQ(model.results.A, 123.0);  // untouched when accepted
  EXPECT_GT(model.results.transpiration, 0.0);
  EXPECT_LT(model.results.Ci, kCa);
  EXPECT_GE(model.results.gs, model.parameters.b);

  // An assimilation far above what the stomata can supply gives Ci < 0.
  CanopyModel rejected(MISSING_VALUE, config);
  rejected.parameters.m = 1.0;
  solve_leaf_given_assimilation(rejected, environment(1200.0), 300.0);
  EXPECT_EQ(rejected.results.A, MISSING_VALUE);
  EXPECT_EQ(rejected.results.transpiration, kRejectedTranspiration);
}

}  // namespace
}  // namespace fluxcanopy

namespace fluxcanopy {
namespace {

// With a very small aerodynamic conductance the fixed point oscillates and
// the solver falls back on the cubic roots; their co-limited rate stays
// close to the exact coupled solution, found here by bisection on Ci.
TEST(LeafSolverTest, CubicFallBackStaysCloseToTheCoupledSolution) {
  const ModelConfiguration config = configuration(0, 0);
  for (double I : {500.0, 1500.0}) {
    CanopyModel model(MISSING_VALUE, config);
    model.parameters.Vcmax25 = 80.0;
    model.parameters.Jmax25 = 160.0;
    model.parameters.m = 9.0;
    model.parameters.b = 0.01;
    LeafEnvironment env = environment(I);
    env.TL = 25.0;
    env.ga = 0.002;  // m s-1
    const double rho = moist_air_density(env.TL, kP, 100.0, 0);
    const double gbc = co2_boundary_conductance(env.ga, 34.530386740331494 * rho);
    const SurfaceHumidity h =
        humidity_factor(model.parameters, env.q, env.qsat_Ts, kP, env.g_surface, env.ga);
    const LeafBiochemistry b = photosynthesis_parameters(model.parameters, 298.15, I, kP, env.Tg);
    auto implied_ci = [&](double Ci, double& A) {
      A = assimilation_at_ci(model.results, Ci, b, kP);
      const double gs = stomatal_conductance(model.parameters, A, surface_co2(kCa, A, gbc), h.f_h,
                                             b.Gamma_star, kP);
      return intercellular_co2(kCa, A, gs / 1.647, gbc);
    };
    // The plain fixed point does not settle within ten passes here.
    double Ci = 0.7 * kCa;
    double A = 0.0;
    double previous = MISSING_VALUE;
    int passes = 0;
    for (; passes < 10 && std::fabs(Ci - previous) >= 1.0; ++passes) {
      previous = Ci;
      Ci = implied_ci(Ci, A);
    }
    ASSERT_GE(std::fabs(Ci - previous), 1.0) << I;

    double lo = 50.0, hi = kCa;
    for (int k = 0; k < 200; ++k) {
      const double mid = 0.5 * (lo + hi);
      (mid - implied_ci(mid, A) > 0.0 ? hi : lo) = mid;
    }
    solve_leaf(model, env);
    ASSERT_FALSE(is_missing(model.results.Ci)) << I;
    EXPECT_NEAR(model.results.A - b.Rd, A, 0.05 * A) << I;  // model.results.A is the gross rate
    EXPECT_NEAR(model.results.Ci, lo, 0.05 * lo) << I;
  }
}

}  // namespace
}  // namespace fluxcanopy
