// Densities with known moments for checking the posterior sampler: a
// correlated bivariate Gaussian, a ten-dimensional Gaussian with unequal
// scales and a banana from the Rosenbrock function, each on a box of
// uniform priors wide enough that the truncation does not move the moments.
// Shared by bench/posterior_functions and the sampler's tests.
#pragma once

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "optim/dream_zs.h"

namespace fluxcanopy {

struct PosteriorTarget {
  std::string name;
  std::vector<double> lower, upper, start;  // prior box and start (the mode)
  LogDensity log_density;
  std::vector<double> mean, sd;     // analytic moments
  std::vector<double> correlation;  // analytic, d x d row-major
  long evaluations = 0;             // budget that recovers the moments
};

inline std::vector<PosteriorTarget> posterior_targets() {
  std::vector<PosteriorTarget> targets;
  {
    // x, y standard normal with correlation 0.9.
    constexpr double rho = 0.9;
    PosteriorTarget t;
    t.name = "bivariate Gaussian, rho 0.9";
    t.lower = {-10.0, -10.0};
    t.upper = {10.0, 10.0};
    t.start = {0.0, 0.0};
    t.log_density = [](std::span<const double> x) {
      return -(x[0] * x[0] - 2.0 * rho * x[0] * x[1] + x[1] * x[1]) / (2.0 * (1.0 - rho * rho));
    };
    t.mean = {0.0, 0.0};
    t.sd = {1.0, 1.0};
    t.correlation = {1.0, rho, rho, 1.0};
    t.evaluations = 30000;
    targets.push_back(t);
  }
  {
    // Independent components with standard deviations 1, 2, ..., 10.
    constexpr int d = 10;
    PosteriorTarget t;
    t.name = "10-d Gaussian, sd 1 to 10";
    for (int j = 0; j < d; ++j) {
      const double sd = j + 1.0;
      t.lower.push_back(-10.0 * sd);
      t.upper.push_back(10.0 * sd);
      t.start.push_back(0.0);
      t.mean.push_back(0.0);
      t.sd.push_back(sd);
    }
    t.correlation.assign(d * d, 0.0);
    for (int j = 0; j < d; ++j) t.correlation[j * d + j] = 1.0;
    t.log_density = [](std::span<const double> x) {
      double sum = 0.0;
      for (std::size_t j = 0; j < x.size(); ++j) {
        const double z = x[j] / (static_cast<double>(j) + 1.0);
        sum += z * z;
      }
      return -0.5 * sum;
    };
    t.evaluations = 150000;
    targets.push_back(t);
  }
  {
    // exp(-[(1 - x)^2 + 5 (y - x^2)^2]): x ~ N(1, 1/2), y | x ~ N(x^2, 1/10),
    // so E y = 1.5, var y = 0.1 + 2 (1/2)^2 + 4 (1/2) = 2.6, cov(x, y) = 1.
    PosteriorTarget t;
    t.name = "banana (Rosenbrock)";
    t.lower = {-3.0, -3.0};
    t.upper = {5.0, 27.0};
    t.start = {1.0, 1.0};
    t.log_density = [](std::span<const double> x) {
      const double a = 1.0 - x[0];
      const double b = x[1] - x[0] * x[0];
      return -(a * a + 5.0 * b * b);
    };
    t.mean = {1.0, 1.5};
    t.sd = {std::sqrt(0.5), std::sqrt(2.6)};
    const double r = 1.0 / std::sqrt(0.5 * 2.6);
    t.correlation = {1.0, r, r, 1.0};
    t.evaluations = 60000;
    targets.push_back(t);
  }
  return targets;
}

}  // namespace fluxcanopy
