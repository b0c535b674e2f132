// The vector lanes of the C3 objective models give the scalar path's
// numbers bit for bit: on windows of the example year for many candidates,
// and, for the transpiration stage's sign tests, on random records whose
// rejection limit sits at the root itself.
#include "physiology/c3_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/data_preparation.h"
#include "core/missing_value.h"
#include "core/run_settings.h"
#include "io/flux_data_reader.h"
#include "physiology/canopy_runs.h"
#include "physiology/objective_models.h"

namespace fluxcanopy {
namespace {

constexpr std::size_t kRecordsPerDay = 48;

const FluxDataSet& prepared_example() {
  static const FluxDataSet flux = [] {
    FluxDataSet f;
    DailyDataSet daily;
    RunSettings settings;
    std::string path = FLUXCANOPY_SOURCE_DIR;
    path += "/example/example_site.csv";
    if (!read_flux_data(path, f)) {
      return f;
    }
    f.size_derived_columns();
    prepare_data(f, daily, settings);
    return f;
  }();
  return flux;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Uniform {
  std::uint32_t state;
  double operator()(double lo, double hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<double>(state >> 8) / 16777216.0;
  }
};

// Re-enables the lanes when a test ends, whatever its outcome.
struct LanesRestored {
  ~LanesRestored() { set_c3_lanes_enabled(true); }
};

// Both stages of the C3 big leaf and the transpiration stage of the other
// structures, with the lanes and without, for random candidates from weak
// to far beyond the control file's bounds (fixed points that do not
// converge, sign tests that cannot decide, rejected records), Ball-Berry
// and Leuning, every C3 variant, in winter, spring and summer windows.
TEST(C3Lanes, SameNumbersAsTheScalarPath) {
  if (!c3_lanes_available()) GTEST_SKIP() << "this processor has no AVX: the lanes do not run";
  const FluxDataSet& flux = prepared_example();
  ASSERT_GE(flux.size(), 365 * kRecordsPerDay) << "example/example_site.csv could not be read";
  LanesRestored restore;
  Uniform uniform{77u};
  long compared = 0;
  for (std::size_t first_day : {20u, 110u, 192u}) {
    for (int structure : {0, 1, 3}) {
      for (int stomatal_model : {0, 1}) {
        for (int variant = 0; variant <= 5; ++variant) {
          if (structure != 0 && variant % 2 == 1) continue;  // fewer cases off the big leaf
          RunSettings settings;
          settings.CanopyStructure = structure;
          settings.StomatalModel = stomatal_model;
          settings.PhotosynthesisFunctions = variant;
          const ModelConfiguration config = make_model_configuration(settings);
          ModelInput in;
          gather_model_input(in, flux, first_day * kRecordsPerDay, (first_day + 8) * kRecordsPerDay,
                             config);
          for (int candidate = 0; candidate < 12; ++candidate) {
            std::vector<double> p = {uniform(1.0, 400.0), uniform(0.5, 4.0), uniform(0.2, 1.0),
                                     uniform(0.1, 60.0), uniform(0.0, 0.3)};
            if (candidate == 0) p[4] = 0.0;  // no intercept: gs may be zero
            if (stomatal_model == 1) p.push_back(uniform(0.1, 40.0));
            for (bool photosynthesis : {false, true}) {
              if (photosynthesis && structure != 0) continue;
              ModelOutput lanes;
              ModelOutput scalar;
              for (ModelOutput* out : {&lanes, &scalar}) {
                out->assimilation.resize(in.size());
                out->transpiration.resize(in.size());
                set_c3_lanes_enabled(out == &lanes);
                if (photosynthesis) {
                  evaluate_assimilation(p, in.terms, *out);
                } else {
                  evaluate_transpiration(p, in.terms, *out);
                }
              }
              for (int k = 0; k < 2; ++k) {
                for (std::size_t i = 0; i < in.size(); ++i) {
                  ASSERT_TRUE(same_bits(lanes.series(k)[i], scalar.series(k)[i]))
                      << "day " << first_day << ", structure " << structure << ", stomatal model "
                      << stomatal_model << ", variant " << variant << ", candidate " << p[0] << "/"
                      << p[1] << "/" << p[3] << "/" << p[4]
                      << (photosynthesis ? ", photosynthesis" : ", transpiration")
                      << " stage, series " << k << ", record " << i << ": lanes "
                      << lanes.series(k)[i] << ", scalar " << scalar.series(k)[i];
                  ++compared;
                }
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 100000);
}

// One record at a time (the vector's other lanes masked), the rejection
// limit at the Rubisco or electron-transport root, a step either side or
// far away, with and without electron transport: every decided record is
// what the roots themselves say, and few are left undecided.
TEST(C3Lanes, TranspirationSignTestsAnswerAsTheRoots) {
  if (!c3_lanes_available()) GTEST_SKIP() << "this processor has no AVX: the lanes do not run";
  Uniform uniform{4242u};
  const double ratio = 1.647;  // water vapour / CO2 through stomata
  const double rejected_value = -9999.99;
  int decided = 0;  // at the stage's own limit, -10
  int cases = 0;
  for (int k = 0; k < 4000; ++k) {
    const bool leuning = k % 3 == 0;
    const double m = uniform(0.5, 30.0);
    const double b = uniform(1e-4, 0.1);
    const double f_h = uniform(0.0, 1.0);
    const double Ca = uniform(300.0, 500.0);
    const double gbc = uniform(0.05, 6.0);
    const double A_obs = uniform(-5.0, 40.0);
    const double Cs_obs = Ca - A_obs / gbc;
    const double Gamma_ppm = uniform(20.0, 60.0);
    const double inv_ga_m = 1.0 / uniform(0.1, 10.0);
    const double rho_m = uniform(38.0, 44.0);
    const double dw = uniform(0.0, 0.03);
    const double rho = uniform(1.1, 1.3);
    const double Vcmax = uniform(1.0, 300.0);
    // No or little electron transport (night) puts x near 1: a double root.
    const double J = k % 5 == 1 ? 0.0 : k % 5 == 3 ? uniform(0.0, 0.05) : uniform(1.0, 600.0);
    const double Rd = uniform(0.0, 4.0);
    const double Gp = uniform(10.0, 80.0);
    const double Kp_r = uniform(200.0, 2000.0);
    const double Kp_e = 8.0 * Gp;
    const double eK_r = Kp_r / Ca + 1.0;
    const double eK_e = Kp_e / Ca + 4.0;
    const double Gp1 = Gp / Ca - 1.0;
    const double CaCa_gbc = Ca * Ca * gbc;
    const double root_r =
        cubic_c3_terms(m, b, f_h, Vcmax, 1.0, Kp_r, eK_r, Gp, Gp1, Ca, Rd, gbc, CaCa_gbc);
    const double root_e =
        cubic_c3_terms(m, b, f_h, J, 4.0, Kp_e, eK_e, Gp, Gp1, Ca, Rd, gbc, CaCa_gbc);
    // The record as the scalar stage sees it.
    double gs = m * A_obs * f_h / (leuning ? Cs_obs - Gamma_ppm : Cs_obs) + b;
    if (gs < b) gs = b;
    const double gsc = gs / ratio;
    const double Ci = Ca - (gsc + gbc) * A_obs / (gsc * gbc);
    const double E = 1e6 * (1.0 / (1.0 / gs + inv_ga_m)) / rho_m * dw * rho;
    const bool ci_rejected = Ci < 0.0 || (A_obs > 0.0 && Ci / Ca > 1.0);
    std::vector<double> limits = {-10.0};
    const double inf = std::numeric_limits<double>::infinity();
    for (double root : {root_r, root_e}) {
      if (is_missing(root)) continue;
      limits.insert(limits.end(), {root, std::nextafter(root, inf), std::nextafter(root, -inf),
                                   root + 1e-6 * std::fabs(root), root - 1e-3});
    }
    for (double limit : limits) {
      const bool rejected = ci_rejected || root_r < limit || root_e < limit;
      const double expected = rejected ? rejected_value : (std::isfinite(E) ? E : MISSING_VALUE);
      C3TranspirationBatch batch;
      batch.count = 1;
      batch.A_obs = &A_obs;
      batch.Cs_obs = &Cs_obs;
      batch.f_h = &f_h;
      batch.Gamma_ppm = &Gamma_ppm;
      batch.Ca = &Ca;
      batch.gbc = &gbc;
      batch.inv_ga_m = &inv_ga_m;
      batch.rho_m = &rho_m;
      batch.dw = &dw;
      batch.rho = &rho;
      batch.Vcmax = &Vcmax;
      batch.Rd = &Rd;
      batch.J = &J;
      batch.Kp_rubisco = &Kp_r;
      batch.eK_rubisco = &eK_r;
      batch.Kp_electron = &Kp_e;
      batch.eK_electron = &eK_e;
      batch.Gp = &Gp;
      batch.Gp_Ca_minus_1 = &Gp1;
      batch.CaCa_gbc = &CaCa_gbc;
      batch.m = m;
      batch.b = b;
      batch.leuning = leuning;
      batch.diffusivity_ratio = ratio;
      batch.min_rate = limit;
      batch.rejected_value = rejected_value;
      batch.missing = MISSING_VALUE;
      double value = 12345.0;
      unsigned char undecided = 2;
      batch.E = &value;
      batch.undecided = &undecided;
      c3_transpiration_lanes(batch);
      ASSERT_LE(undecided, 1);
      if (limit == -10.0) {
        ++cases;
        if (undecided == 0) ++decided;
      }
      if (undecided == 1) continue;
      ASSERT_TRUE(same_bits(value, expected))
          << "case " << k << ", limit " << limit << ", roots " << root_r << " and " << root_e
          << ": lanes " << value << ", expected " << expected;
    }
  }
  // Away from the roots nearly every record is decided.
  EXPECT_GT(decided, cases * 95 / 100) << cases;
}

}  // namespace
}  // namespace fluxcanopy
