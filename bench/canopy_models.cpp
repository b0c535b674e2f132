// Time of one objective-model evaluation over an 8-day window of half-hours
// (384 records), the unit of work the optimizer repeats thousands of times
// per window.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "core/run_settings.h"
#include "physiology/canopy_runs.h"

namespace {

using namespace fluxcanopy;

constexpr int kRecordsPerDay = 48;
constexpr int kWindowDays = 8;

// A clear-sky diurnal course: night records carry no light.
ModelInput window() {
  ModelInput in;
  for (int i = 0; i < kRecordsPerDay * kWindowDays; ++i) {
    const double hour = (i % kRecordsPerDay) * 0.5;
    const double sun = std::max(0.0, std::sin((hour - 6.0) / 12.0 * std::numbers::pi));
    const double ppfd = 1800.0 * sun;
    const double kb = sun > 0.0 ? 0.5 / std::max(sun, 0.05) : 0.0;
    in.Ca.push_back(395.0);
    in.APAR.push_back(0.85 * ppfd);
    in.Ta.push_back(15.0 + 8.0 * sun);
    in.Ts.push_back(16.0 + 10.0 * sun);
    in.D0.push_back(5.0 + 10.0 * sun);
    in.q.push_back(9.0);
    in.qsat_Ts.push_back(12.0 + 10.0 * sun);
    in.Pa.push_back(1000.0);
    in.gc.push_back(0.004 + 0.01 * sun);
    in.ga.push_back(0.04);
    in.T_growth.push_back(18.0);
    in.F_L.push_back(2.6);
    in.PPFD_sun.push_back(0.6 * 0.85 * ppfd);
    in.PPFD_shade.push_back(0.4 * 0.85 * ppfd);
    in.LAI_sun.push_back(sun > 0.0 ? 1.2 : 0.0);
    in.LAI_shade.push_back(sun > 0.0 ? 1.8 : 3.0);
    in.Weight_sun.push_back(sun > 0.0 ? 0.55 : 0.5);
    in.Weight_shade.push_back(sun > 0.0 ? 0.45 : 0.5);
    in.GPP.push_back(25.0 * ppfd / (500.0 + ppfd));
    in.PPFD_direct.push_back(0.7 * ppfd);
    in.PPFD_diffuse.push_back(0.3 * ppfd);
    in.kb.push_back(kb);
    in.kb_prime.push_back(sun > 0.0 ? 0.46 / std::max(sun, 0.05) : -1.0);
    in.rho_cb.push_back(0.03);
    in.rho_cd.push_back(0.04);
  }
  return in;
}

void objective(benchmark::State& state, bool assimilation) {
  RunSettings settings;
  settings.CanopyStructure = static_cast<int>(state.range(0));
  const ModelConfiguration config = make_model_configuration(settings);
  const ModelInput in = window();
  const std::vector<double> parameters = {80.0, 2.0, 0.55, 9.0, 0.01};
  ModelOutput out;
  for (auto _ : state) {
    if (assimilation) {
      assimilation_objective_model(parameters, in, out, config);
    } else {
      stomatal_objective_model(parameters, in, out, config);
    }
    benchmark::DoNotOptimize(out.assimilation.data());
    benchmark::DoNotOptimize(out.transpiration.data());
  }
}

void BM_AssimilationObjective(benchmark::State& state) { objective(state, true); }
void BM_StomatalObjective(benchmark::State& state) { objective(state, false); }

// Argument: CanopyStructure (0 big leaf, 1 two-leaf, 2/3 multi-layer).
BENCHMARK(BM_AssimilationObjective)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StomatalObjective)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
