// Samples the known targets of posterior_targets.h with the DREAM(ZS)
// sampler and prints, per parameter, the analytic mean and standard
// deviation beside the sampled ones with their Monte-Carlo standard errors
// (from the effective sample size), the R-hat and the effective sample
// size, then the correlations; last the time per evaluation.
//
//   posterior_functions [--seed N] [--scale F]
//
// --scale multiplies every target's evaluation budget (default 1).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "optim/dream_zs.h"
#include "posterior_targets.h"

int main(int argc, char** argv) {
  std::uint64_t seed = 7;
  double scale = 1.0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--seed") {
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (option == "--scale") {
      scale = std::strtod(argv[i + 1], nullptr);
    } else {
      std::fprintf(stderr, "usage: posterior_functions [--seed N] [--scale F]\n");
      return 2;
    }
  }
  for (const fluxcanopy::PosteriorTarget& t : fluxcanopy::posterior_targets()) {
    fluxcanopy::DreamZsOptions options;
    options.seed = seed;
    options.max_evaluations = static_cast<long>(static_cast<double>(t.evaluations) * scale);
    const auto start = std::chrono::steady_clock::now();
    const fluxcanopy::DreamZsResult r =
        fluxcanopy::sample_dream_zs(t.log_density, t.lower, t.upper, t.start, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t d = t.start.size();
    std::printf("== %s: %ld evaluations, %ld draws kept, acceptance %.3f, %.2f us per evaluation\n",
                t.name.c_str(), r.evaluations, r.draws, r.acceptance,
                1e6 * seconds / static_cast<double>(r.evaluations));
    std::printf("%4s %9s %9s %8s %6s %9s %9s %8s %6s %7s %8s\n", "par", "mean", "sampled", "mcse",
                "z", "sd", "sampled", "mcse", "z", "R-hat", "ESS");
    for (std::size_t j = 0; j < d; ++j) {
      const double ess = r.ess[j] > 0.0 ? r.ess[j] : 1.0;
      const double se_mean = r.sd[j] / std::sqrt(ess);
      const double se_sd = r.sd[j] / std::sqrt(2.0 * ess);
      std::printf("%4zu %9.4f %9.4f %8.4f %6.2f %9.4f %9.4f %8.4f %6.2f %7.4f %8.1f\n", j + 1,
                  t.mean[j], r.mean[j], se_mean, (r.mean[j] - t.mean[j]) / se_mean, t.sd[j],
                  r.sd[j], se_sd, (r.sd[j] - t.sd[j]) / se_sd, r.rhat[j], r.ess[j]);
    }
    std::printf("%9s %9s %9s %8s %6s\n", "pair", "corr", "sampled", "mcse", "z");
    // Every pair of a small target; of the ten-dimensional one (45 pairs, all
    // 0) the pair whose sampled correlation is farthest from 0.
    std::size_t worst_a = 0;
    std::size_t worst_b = 1;
    for (std::size_t a = 0; a < d; ++a) {
      for (std::size_t b = a + 1; b < d; ++b) {
        if (std::fabs(r.correlation[a * d + b]) > std::fabs(r.correlation[worst_a * d + worst_b])) {
          worst_a = a;
          worst_b = b;
        }
      }
    }
    for (std::size_t a = 0; a < d; ++a) {
      for (std::size_t b = a + 1; b < d; ++b) {
        if (d > 3 && (a != worst_a || b != worst_b)) continue;
        const double rho = t.correlation[a * d + b];
        const double sampled = r.correlation[a * d + b];
        // Standard error of a correlation: (1 - rho^2) / sqrt(n), with the
        // smaller effective sample size of the two.
        const double ess = std::max(1.0, std::min(r.ess[a], r.ess[b]));
        const double se = (1.0 - rho * rho) / std::sqrt(ess);
        std::printf("%4zu:%-4zu %9.4f %9.4f %8.4f %6.2f\n", a + 1, b + 1, rho, sampled, se,
                    (sampled - rho) / se);
      }
    }
  }
  return 0;
}
