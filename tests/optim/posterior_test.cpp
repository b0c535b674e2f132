// The posterior of the fitted parameters: the integrated Gaussian
// likelihood, which parameters each stage samples, and the calibration of
// the 95 % intervals on windows made by the model from known parameters.
#include "optim/posterior.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "app/data_preparation.h"
#include "core/missing_value.h"
#include "io/flux_data_reader.h"
#include "support/temp_dir.h"
#include "synthetic_year.h"

namespace fluxcanopy {
namespace {

// The marginal likelihood by quadrature over sigma of the Gaussian
// likelihood times 1 / sigma (substituting t = log sigma).
double integrated_numerically(long n, double ssr) {
  double sum = 0.0;
  const double step = 1e-4;
  for (double t = -15.0; t < 15.0; t += step) {
    const double sigma = std::exp(t);
    const double log_l = -0.5 * static_cast<double>(n) * std::log(2.0 * std::numbers::pi) -
                         static_cast<double>(n) * t - ssr / (2.0 * sigma * sigma);
    sum += std::exp(log_l) * step;
  }
  return std::log(sum);
}

TEST(PosteriorLikelihood, IsTheGaussianLikelihoodWithSigmaIntegratedOut) {
  struct Case {
    long n;
    double ssr;
  };
  for (const Case c : {Case{2, 0.5}, Case{5, 3.0}, Case{12, 40.0}, Case{30, 2.0}}) {
    SCOPED_TRACE("n " + std::to_string(c.n) + ", SSR " + std::to_string(c.ssr));
    ResidualSums r;
    r.count = c.n;
    r.sum_squares[0] = c.ssr;
    EXPECT_NEAR(integrated_gaussian_log_likelihood(r), integrated_numerically(c.n, c.ssr), 1e-6);
    // Two series: one deviation each, the factors multiply.
    r.series = 2;
    r.sum_squares[1] = 2.0 * c.ssr;
    EXPECT_NEAR(integrated_gaussian_log_likelihood(r),
                integrated_numerically(c.n, c.ssr) + integrated_numerically(c.n, 2.0 * c.ssr),
                1e-6);
  }
  ResidualSums none;
  none.count = 1;
  none.sum_squares[0] = 1.0;
  EXPECT_TRUE(std::isinf(integrated_gaussian_log_likelihood(none)));
}

TEST(PosteriorLayout, EachStageSamplesTheParametersItsModelFits) {
  struct Case {
    const char* name;
    int omega_optimization;
    int stomatal_model;
    std::vector<int> photosynthesis;  // model positions sampled by each stage
    std::vector<int> transpiration;
  };
  const Case cases[] = {
      {"Ball-Berry, Omega held", 0, 0, {0, 1}, {3, 4}},
      {"Omega fitted", 1, 0, {0, 1, 2}, {3, 4}},
      {"Leuning", 0, 1, {0, 1}, {3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceUaOptimizer optimizer;
    optimizer.bl_file = {5, 1.2, 0.3, 1, 0.0001, 1};
    optimizer.bu_file = {200, 3.5, 1.0, 30, 0.1, 40};
    InversionData data;
    data.index_list = {1, 2, 3, 4, 5, 6};
    RunSettings settings;
    settings.OmegaOptimization = c.omega_optimization;
    settings.StomatalModel = c.stomatal_model;
    const PosteriorLayout layout = posterior_layout(optimizer, data, settings);
    EXPECT_EQ(layout.stages[0].positions, c.photosynthesis);
    EXPECT_EQ(layout.stages[1].positions, c.transpiration);
    if (c.omega_optimization != 0) {
      // Omega's prior is the band its searches use around the setting.
      EXPECT_DOUBLE_EQ(layout.stages[0].lower[2], settings.Omega - 0.06);
      EXPECT_DOUBLE_EQ(layout.stages[0].upper[2], settings.Omega + 0.06);
    }
  }
}

// A summer window of the example-year generator's data, prepared as a run
// prepares it.
const FluxDataSet& synthetic_year() {
  static const FluxDataSet flux = [] {
    testing::TempDir dir;
    SyntheticYearOptions options;
    options.days = 200;
    const std::string path = dir.write("year.csv", make_synthetic_year(options));
    FluxDataSet f;
    DailyDataSet daily;
    if (read_flux_data(path, f)) {
      f.size_derived_columns();
      prepare_data(f, daily, RunSettings{});
    }
    return f;
  }();
  return flux;
}

TEST(PosteriorCoverage, NinetyFivePercentIntervalsCoverTheTruthAtAboutTheirRate) {
  FluxDataSet flux = synthetic_year();
  ASSERT_GT(flux.size(), 0u);
  const std::vector<double> truth = {60.0, 1.8, 0.55, 9.0, 0.01, MISSING_VALUE};
  const RunSettings settings;
  const ModelConfiguration config = make_model_configuration(settings);
  const ObjectiveModels models = canopy_objective_models(config);
  SceUaOptimizer optimizer;
  optimizer.objective_kind = 1;
  optimizer.bl_file = {5, 1.2, 0.3, 1, 0.0001};
  optimizer.bu_file = {200, 3.5, 1.0, 30, 0.1};
  InversionData data;
  data.parameter_line = {60.0, 1.8, 0.55, 9.0, 0.01};
  data.index_list = {1, 2, 3, 4, 5};
  const PosteriorLayout layout = posterior_layout(optimizer, data, settings);
  ASSERT_EQ(layout.columns, (std::vector<int>{0, 1, 3, 4}));

  // Days 178..184 (day 181 and three on either side).
  const std::size_t begin = 177 * 48;
  const std::size_t end = 184 * 48;
  const std::vector<double> model_vector(truth.begin(), truth.begin() + 5);
  const auto run_model = [&](const CanopyModelCallback& model) {
    fill_window(data, flux, begin, end, config);
    ModelOutput out;
    out.assimilation.assign(end - begin, 0.0);
    out.transpiration.assign(end - begin, 0.0);
    model(model_vector, data.model_inputs, out);
    return out;
  };
  const std::vector<double> gpp = run_model(models.photosynthesis).assimilation;
  const auto mean_present = [](const std::vector<double>& v) {
    double sum = 0.0;
    long n = 0;
    for (double x : v)
      if (!is_missing(x)) sum += x, ++n;
    return n > 0 ? sum / static_cast<double>(n) : 0.0;
  };
  // Noise of a tenth of the mean flux, as measured fluxes have.
  const double sigma_gpp = 0.1 * mean_present(gpp);
  ASSERT_GT(sigma_gpp, 0.0);

  const int replicates = 60;
  int covered = 0;
  int intervals = 0;
  DreamRandom noise(2026);
  for (int r = 0; r < replicates; ++r) {
    for (std::size_t i = 0; i < gpp.size(); ++i) {
      flux.GPP[begin + i] =
          is_missing(gpp[i]) ? MISSING_VALUE : gpp[i] + sigma_gpp * noise.gaussian();
    }
    // The transpiration stage's model is driven by the observed GPP.
    const std::vector<double> ec = run_model(models.transpiration).transpiration;
    const double sigma_ec = 0.1 * mean_present(ec);
    for (std::size_t i = 0; i < ec.size(); ++i) {
      flux.Ec[begin + i] = is_missing(ec[i]) ? MISSING_VALUE : ec[i] + sigma_ec * noise.gaussian();
    }
    fill_window(data, flux, begin, end, config);
    PosteriorOptions options;
    options.evaluations = 3000;
    options.seed = mix_seed(7, static_cast<std::uint64_t>(r));
    const DayPosterior day =
        sample_window_posterior(optimizer, data, models, truth, layout, options);
    ASSERT_TRUE(day.fitted);
    for (std::size_t k = 0; k < layout.columns.size(); ++k) {
      const double value = truth[static_cast<std::size_t>(layout.columns[k])];
      ++intervals;
      if (day.parameters[k].q025 <= value && value <= day.parameters[k].q975) ++covered;
    }
  }
  const double coverage = static_cast<double>(covered) / intervals;
  std::printf("95 %% intervals covering the truth: %d of %d (%.3f)\n", covered, intervals,
              coverage);
  // 240 intervals: the binomial standard deviation at 0.95 is 0.014.
  EXPECT_NEAR(coverage, 0.95, 0.05);
}

}  // namespace
}  // namespace fluxcanopy
