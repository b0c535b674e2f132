// The per-window objective models against the per-record reference
// evaluation, value for value (bit for bit), on a summer window of the
// shipped example year.
#include "physiology/objective_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app/data_preparation.h"
#include "core/missing_value.h"
#include "core/run_settings.h"
#include "core/thread_pool.h"
#include "io/flux_data_reader.h"
#include "physiology/canopy_runs.h"
#include "reference_evaluation.h"

namespace fluxcanopy {
namespace {

constexpr std::size_t kRecordsPerDay = 48;
constexpr std::size_t kFirstDay = 192;  // 11 July
constexpr std::size_t kWindowDays = 8;

// The example year with its data prepared (loaded once for all cases).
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

struct Configuration {
  int structure;
  int stomatal_model;
  int variant;
  int omega_optimization;
  double Kn;
};

std::string describe(const Configuration& c) {
  std::ostringstream text;
  text << "CanopyStructure " << c.structure << ", StomatalModel " << c.stomatal_model
       << ", PhotosynthesisFunctions " << c.variant << ", OmegaOptimization "
       << c.omega_optimization << ", Kn " << c.Kn;
  return text.str();
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ObjectiveModels, EqualTheReferenceEvaluationBitForBitOnASummerWindow) {
  const FluxDataSet& flux = prepared_example();
  ASSERT_GE(flux.size(), (kFirstDay + kWindowDays) * kRecordsPerDay)
      << "example/example_site.csv could not be read";

  std::vector<Configuration> configurations;
  for (int structure = 0; structure <= 3; ++structure) {
    for (int stomatal_model : {0, 1}) {
      for (int variant : {0, 5, 10})
        configurations.push_back({structure, stomatal_model, variant, 0, -1.0});
    }
    configurations.push_back({structure, 0, 0, 1, -1.0});  // Omega moves the light
    configurations.push_back({structure, 1, 0, 0, 0.3});   // Kn set
  }
  for (int variant : {1, 2, 3, 4}) configurations.push_back({0, 0, variant, 0, -1.0});
  for (int variant : {1, 2, 3, 4}) configurations.push_back({1, 1, variant, 0, -1.0});

  // Vcmax25, Jmax25/Vcmax25, Omega, m, b[, D0]: typical, weak, strong,
  // above the multi-layer rejection, Leuning D0 usable and not.
  const std::vector<std::vector<double>> candidates = {
      {60.0, 2.0, 0.55, 9.0, 0.01},       {5.0, 1.2, 0.3, 1.0, 0.0001},
      {150.0, 3.5, 1.0, 30.0, 0.1},       {250.0, 1.5, 0.7, 20.0, 0.05},
      {80.0, 1.8, 0.6, 12.0, 0.02, 15.0}, {80.0, 1.8, 0.6, 12.0, 0.02, 0.0},
      {40.0, 2.5, 0.45, 4.0, 0.005, 2.0},
  };

  long compared = 0;
  long present = 0;
  for (const Configuration& c : configurations) {
    RunSettings settings;
    settings.CanopyStructure = c.structure;
    settings.StomatalModel = c.stomatal_model;
    settings.PhotosynthesisFunctions = c.variant;
    settings.OmegaOptimization = c.omega_optimization;
    settings.Kn = c.Kn;
    const ModelConfiguration config = make_model_configuration(settings);
    ModelInput in;
    gather_model_input(in, flux, kFirstDay * kRecordsPerDay,
                       (kFirstDay + kWindowDays) * kRecordsPerDay, config);
    ASSERT_TRUE(in.terms.matches(config, in.size()));
    for (const std::vector<double>& p : candidates) {
      ModelOutput fast;
      ModelOutput slow;
      for (bool assimilation : {true, false}) {
        if (assimilation) {
          assimilation_objective_model(p, in, fast, config);
          reference::assimilation_objective_model(p, in, slow, config);
        } else {
          stomatal_objective_model(p, in, fast, config);
          reference::stomatal_objective_model(p, in, slow, config);
        }
        for (int k = 0; k < 2; ++k) {
          ASSERT_EQ(fast.series(k).size(), slow.series(k).size());
          for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_TRUE(same_bits(fast.series(k)[i], slow.series(k)[i]))
                << describe(c) << ", candidate " << p[0] << "/" << p.size()
                << (assimilation ? ", assimilation" : ", transpiration") << " stage, series " << k
                << ", record " << i << ": fast " << fast.series(k)[i] << ", reference "
                << slow.series(k)[i];
            ++compared;
            if (!is_missing(slow.series(k)[i])) ++present;
          }
        }
      }
    }
  }
  // The window must exercise the models, not only their missing results.
  EXPECT_GT(present, compared / 10);
}

// A long record (the whole period) is evaluated in parts on several
// threads with the same numbers as in one piece.
TEST(ObjectiveModels, PartsOnThreadsGiveTheSameNumbers) {
  const FluxDataSet& flux = prepared_example();
  ASSERT_GE(flux.size(), 240 * kRecordsPerDay) << "example/example_site.csv could not be read";
  ThreadPool pool(3);
  for (int structure : {0, 1, 3}) {
    RunSettings settings;
    settings.CanopyStructure = structure;
    const ModelConfiguration config = make_model_configuration(settings);
    ModelInput in;
    gather_model_input(in, flux, 150 * kRecordsPerDay, 240 * kRecordsPerDay, config);
    // Long enough to be split (2048 records or more).
    ASSERT_GE(in.terms.assimilation.size(), 2048u);
    ASSERT_GE(in.terms.transpiration.size(), 2048u);
    const std::vector<double> p = {70.0, 1.9, 0.6, 10.0, 0.02};
    for (bool assimilation : {true, false}) {
      ModelOutput serial;
      ModelOutput parts;
      for (ModelOutput* out : {&serial, &parts}) {
        out->assimilation.resize(in.size());
        out->transpiration.resize(in.size());
      }
      ThreadPool* threads = &pool;
      if (assimilation) {
        evaluate_assimilation(p, in.terms, serial);
        evaluate_assimilation(p, in.terms, parts, threads);
      } else {
        evaluate_transpiration(p, in.terms, serial);
        evaluate_transpiration(p, in.terms, parts, threads);
      }
      for (int k = 0; k < 2; ++k) {
        for (std::size_t i = 0; i < in.size(); ++i) {
          ASSERT_TRUE(same_bits(parts.series(k)[i], serial.series(k)[i]))
              << "structure " << structure << ", series " << k << ", record " << i;
        }
      }
    }
  }
}

// The transpiration stage only asks whether the analytical solution is below
// -10: the estimate that answers without the root must give the root's own
// answer, for limits far from the root, just outside the estimate's margin
// (1e-6 of the root away) and at the root to the last bit, also near a
// double root (no electron transport).
TEST(ObjectiveModels, CubicComparisonAnswersAsTheRoot) {
  std::uint32_t state = 2024u;
  const auto uniform = [&state](double lo, double hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<double>(state >> 8) / 16777216.0;
  };
  int roots = 0;
  CubicArgs previous{};
  double previous_root = 0.0;
  for (int k = 0; k < 20000; ++k) {
    const double m = uniform(0.5, 30.0);
    const double b = uniform(1e-4, 0.1);
    const double f_h = uniform(0.0, 1.0);
    const bool rubisco = k % 2 == 0;
    const double e = rubisco ? 1.0 : 4.0;
    // No or little electron transport (night) puts x near 1: a double root.
    const double V = k % 7 == 3   ? 0.0
                     : k % 7 == 5 ? uniform(0.0, 0.05)
                                  : uniform(1.0, rubisco ? 300.0 : 600.0);
    const double Ca = uniform(300.0, 500.0);
    const double Gp = uniform(10.0, 80.0);
    const double Kp = rubisco ? uniform(200.0, 2000.0) : 8.0 * Gp;
    const double Rd = uniform(0.0, 4.0);
    const double gb = uniform(0.05, 6.0);
    const double eK = Kp / Ca + e;
    const double Gp1 = Gp / Ca - 1.0;
    const double CaCa_gb = Ca * Ca * gb;
    const double A = cubic_c3_terms(m, b, f_h, V, e, Kp, eK, Gp, Gp1, Ca, Rd, gb, CaCa_gb);
    std::vector<double> limits = {-10.0, 0.0, 10.0};
    if (!is_missing(A)) {
      ++roots;
      const double inf = std::numeric_limits<double>::infinity();
      limits.insert(limits.end(),
                    {A, std::nextafter(A, inf), std::nextafter(A, -inf), A + 1e-6 * std::fabs(A),
                     A - 1e-6 * std::fabs(A), A + 1e-3, A - 1e-3});
    }
    const CubicArgs args{m, b, f_h, V, e, Kp, eK, Gp, Gp1, Ca, Rd, gb, CaCa_gb};
    // The pair form, with this case and the previous one.
    if (k == 0) {
      previous = args;
      previous_root = A;
    }
    for (double limit : limits) {
      ASSERT_EQ(cubic_c3_below(limit, args), A < limit)
          << "case " << k << ", root " << A << ", limit " << limit;
      const auto [first, second] = cubic_c3_below_pair(limit, previous, args);
      ASSERT_EQ(first, previous_root < limit) << "case " << k - 1 << ", limit " << limit;
      ASSERT_EQ(second, A < limit) << "case " << k << ", limit " << limit;
    }
    previous = args;
    previous_root = A;
  }
  EXPECT_GT(roots, 1000);  // the cases are not all without a root
}

}  // namespace
}  // namespace fluxcanopy
