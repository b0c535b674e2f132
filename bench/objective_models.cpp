// Cost of the objective models and of the light threshold, the fast form
// timed against the reference form in the same run.
//
// Objective models: one evaluation of each stage on a summer window of the
// shipped example (8 days from 11 July), for canopy structures 0..3,
// Ball-Berry and Leuning, the C3 variants 0 (dPF1997) and 5 (KK2007) and C4.
// Counters: time per usable record of the stage and per leaf evaluation
// (one leaf solve; the two-leaf model solves two per record, the
// multi-layer models one or two per layer).
//
// Light threshold: the effective big-leaf step's fit of one day (the window
// of 8 days around 15 July).
//
// Run from the repository root (the example is read from example/), or give
// FLUXCANOPY_EXAMPLE=path/to/example_site.csv. The fast rows name the
// instruction set of the vector lanes (the best this processor has;
// FLUXCANOPY_LANE_TARGET=AVX2, SSE4, ... picks another of them).
#include "physiology/objective_models.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/data_preparation.h"
#include "core/missing_value.h"
#include "core/run_settings.h"
#include "io/flux_data_reader.h"
#include "micromet/effective_big_leaf.h"
#include "physiology/c3_lanes.h"
#include "physiology/canopy_runs.h"
#include "reference_evaluation.h"

namespace {

using namespace fluxcanopy;

constexpr std::size_t kRecordsPerDay = 48;
constexpr std::size_t kFirstDay = 192;
constexpr std::size_t kWindowDays = 8;

const FluxDataSet& example() {
  static const FluxDataSet flux = [] {
    FluxDataSet f;
    DailyDataSet daily;
    RunSettings settings;
    const char* path = std::getenv("FLUXCANOPY_EXAMPLE");
    if (!read_flux_data(path != nullptr ? path : "example/example_site.csv", f)) {
      std::fprintf(stderr, "objective_models: error: example/example_site.csv: not readable\n");
      std::exit(1);
    }
    f.size_derived_columns();
    prepare_data(f, daily, settings);
    return f;
  }();
  return flux;
}

// Forces the lanes' instruction set named by FLUXCANOPY_LANE_TARGET, once.
void use_lane_target_from_environment() {
  static const bool done = [] {
    const char* name = std::getenv("FLUXCANOPY_LANE_TARGET");
    if (name == nullptr || *name == '\0') return true;
    for (const LaneTarget& t : c3_lane_targets()) {
      if (t.name == name) {
        use_c3_lane_target(t.id);
        return true;
      }
    }
    std::fprintf(stderr, "objective_models: error: FLUXCANOPY_LANE_TARGET: %s: not available\n",
                 name);
    std::exit(1);
  }();
  (void)done;
}

struct Variant {
  int photosynthesis_functions, stomatal_model;
};

// Arguments: structure, stomatal model, variant, stage (0 transpiration, 1
// photosynthesis), form (0 fast, 1 reference, 2 fast without the vector
// lanes).
void BM_Objective(benchmark::State& state) {
  const auto structure = static_cast<int>(state.range(0));
  const auto stomatal_model = static_cast<int>(state.range(1));
  const auto variant = static_cast<int>(state.range(2));
  const bool photosynthesis = state.range(3) == 1;
  const bool reference = state.range(4) == 1;
  use_lane_target_from_environment();
  set_c3_lanes_enabled(state.range(4) != 2);
  RunSettings settings;
  settings.CanopyStructure = structure;
  settings.StomatalModel = stomatal_model;
  settings.PhotosynthesisFunctions = variant;
  const ModelConfiguration config = make_model_configuration(settings);
  ModelInput in;
  gather_model_input(in, example(), kFirstDay * kRecordsPerDay,
                     (kFirstDay + kWindowDays) * kRecordsPerDay, config);
  const std::vector<double> parameters = stomatal_model == 1
                                             ? std::vector<double>{60.0, 2.0, 0.55, 9.0, 0.01, 15.0}
                                             : std::vector<double>{60.0, 2.0, 0.55, 9.0, 0.01};
  ModelOutput out;
  out.assimilation.resize(in.size());
  out.transpiration.resize(in.size());
  for (auto _ : state) {
    if (reference) {
      if (photosynthesis) {
        reference::assimilation_objective_model(parameters, in, out, config);
      } else {
        reference::stomatal_objective_model(parameters, in, out, config);
      }
    } else if (photosynthesis) {
      evaluate_assimilation(parameters, in.terms, out);
    } else {
      evaluate_transpiration(parameters, in.terms, out);
    }
    benchmark::DoNotOptimize(out.assimilation.data());
    benchmark::DoNotOptimize(out.transpiration.data());
    benchmark::ClobberMemory();
  }
  // Leaf solves per evaluation: one per record of the transpiration stage;
  // in the photosynthesis stage per record of the structure's model.
  const std::vector<std::uint32_t>& used =
      photosynthesis ? in.terms.assimilation : in.terms.transpiration;
  double leaves = 0.0;
  for (const std::uint32_t position : used) {
    if (!photosynthesis || structure == 0) {
      leaves += 1.0;
      continue;
    }
    if (structure == 1) {
      leaves += 2.0;
      continue;
    }
    const std::size_t i = in.terms.terms[position].index;
    const double L_t = in.LAI_sun[i] + in.LAI_shade[i];
    int layers = 0;
    while (layers * 1.0 < L_t) ++layers;
    leaves += structure == 3 ? 2.0 * layers : layers;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["records"] = static_cast<double>(used.size());
  state.counters["per_record"] =
      benchmark::Counter(iterations * static_cast<double>(used.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["per_leaf"] = benchmark::Counter(
      iterations * leaves, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(reference             ? "reference"
                 : state.range(4) == 2 ? "scalar"
                                       : "fast " + c3_lane_target_in_use());
  set_c3_lanes_enabled(true);
}

void objective_arguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"structure", "stomatal", "variant", "stage", "form"});
  const Variant variants[] = {{0, 0}, {0, 1}, {5, 0}, {10, 0}};
  for (int structure = 0; structure <= 3; ++structure) {
    for (const Variant& v : variants) {
      for (int stage : {0, 1}) {
        // The lanes serve both C3 stages of every structure.
        const bool lanes = v.photosynthesis_functions != 10;
        for (int form : {0, 1, 2}) {
          if (form == 2 && !lanes) continue;
          b->Args({structure, v.stomatal_model, v.photosynthesis_functions, stage, form});
        }
      }
    }
  }
}
BENCHMARK(BM_Objective)->Apply(objective_arguments)->Unit(benchmark::kMicrosecond);

// Argument: form (0 fast, 1 reference).
void BM_LightThreshold(benchmark::State& state) {
  const FluxDataSet& f = example();
  const std::size_t begin = (196 - 4) * kRecordsPerDay;
  const std::size_t end = begin + 8 * kRecordsPerDay;
  const std::vector<double> gpp(f.GPP.begin() + static_cast<std::ptrdiff_t>(begin),
                                f.GPP.begin() + static_cast<std::ptrdiff_t>(end));
  const std::vector<double> apar(f.APAR.begin() + static_cast<std::ptrdiff_t>(begin),
                                 f.APAR.begin() + static_cast<std::ptrdiff_t>(end));
  const bool reference = state.range(0) == 1;
  for (auto _ : state) {
    const double threshold =
        reference ? reference::light_threshold(gpp, apar, 0.7) : light_threshold(gpp, apar, 0.7);
    benchmark::DoNotOptimize(threshold);
  }
  state.SetLabel(reference ? "reference" : "fast");
}
BENCHMARK(BM_LightThreshold)->ArgName("form")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
