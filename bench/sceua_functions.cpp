// Runs the SCE-UA optimizer on the standard global-optimization test
// functions of Duan, Sorooshian and Gupta (1992) and prints one line per
// search: its best value, evaluation count, loop count and point.
//
//   sceua_functions --control FILE --function NAME --seed N --searches K
//
// FILE is a control file whose parameter lines give each dimension's initial
// value and bounds; search k (1..K) is seeded with N + k.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "optim/control_file.h"
#include "optim/sceua.h"

namespace {

using fluxcanopy::ObjectiveFunction;
using Point = std::span<const double>;

double sphere(Point x) {
  double sum = 0.0;
  for (double v : x) sum += v * v;
  return sum;
}

double rosenbrock(Point x) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const double a = x[i + 1] - x[i] * x[i];
    const double b = 1.0 - x[i];
    sum += 100.0 * a * a + b * b;
  }
  return sum;
}

double griewank(Point x) {
  double sum = 0.0;
  double product = 1.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sum += x[i] * x[i] / 4000.0;
    product *= std::cos(x[i] / std::sqrt(static_cast<double>(i + 1)));
  }
  return 1.0 + sum - product;
}

double goldstein_price(Point x) {
  const double a = x[0];
  const double b = x[1];
  const double s = a + b + 1.0;
  const double t = 2.0 * a - 3.0 * b;
  const double u = 19.0 - 14.0 * a + 3.0 * a * a - 14.0 * b + 6.0 * a * b + 3.0 * b * b;
  const double v = 18.0 - 32.0 * a + 12.0 * a * a + 48.0 * b - 36.0 * a * b + 27.0 * b * b;
  return (1.0 + s * s * u) * (30.0 + t * t * v);
}

double six_hump_camel(Point x) {
  const double a = x[0];
  const double b = x[1];
  return (4.0 - 2.1 * a * a + a * a * a * a / 3.0) * a * a + a * b + (-4.0 + 4.0 * b * b) * b * b;
}

double rastrigin(Point x) {
  return x[0] * x[0] + x[1] * x[1] - std::cos(18.0 * x[0]) - std::cos(18.0 * x[1]);
}

double hartmann6(Point x) {
  static constexpr double alpha[4] = {1.0, 1.2, 3.0, 3.2};
  static constexpr double A[4][6] = {{10, 3, 17, 3.5, 1.7, 8},
                                     {0.05, 10, 17, 0.1, 8, 14},
                                     {3, 3.5, 1.7, 10, 17, 8},
                                     {17, 8, 0.05, 10, 0.1, 14}};
  static constexpr double P[4][6] = {{0.1312, 0.1696, 0.5569, 0.0124, 0.8283, 0.5886},
                                     {0.2329, 0.4135, 0.8307, 0.3736, 0.1004, 0.9991},
                                     {0.2348, 0.1451, 0.3522, 0.2883, 0.3047, 0.6650},
                                     {0.4047, 0.8828, 0.8732, 0.5743, 0.1091, 0.0381}};
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    double inner = 0.0;
    for (int j = 0; j < 6; ++j) {
      const double d = x[static_cast<std::size_t>(j)] - P[i][j];
      inner += A[i][j] * d * d;
    }
    sum += alpha[i] * std::exp(-inner);
  }
  return -sum;
}

double shekel(Point x, int m) {
  static constexpr double A[10][4] = {{4, 4, 4, 4}, {1, 1, 1, 1},    {8, 8, 8, 8}, {6, 6, 6, 6},
                                      {3, 7, 3, 7}, {2, 9, 2, 9},    {5, 5, 3, 3}, {8, 1, 8, 1},
                                      {6, 2, 6, 2}, {7, 3.6, 7, 3.6}};
  static constexpr double c[10] = {0.1, 0.2, 0.2, 0.4, 0.4, 0.6, 0.3, 0.7, 0.5, 0.5};
  double sum = 0.0;
  for (int i = 0; i < m; ++i) {
    double inner = c[i];
    for (int j = 0; j < 4; ++j) {
      const double d = x[static_cast<std::size_t>(j)] - A[i][j];
      inner += d * d;
    }
    sum += 1.0 / inner;
  }
  return -sum;
}

const std::map<std::string, ObjectiveFunction>& functions() {
  static const std::map<std::string, ObjectiveFunction> table = {
      {"sphere", sphere},
      {"rosenbrock", rosenbrock},
      {"griewank", griewank},
      {"goldstein_price", goldstein_price},
      {"six_hump_camel", six_hump_camel},
      {"rastrigin", rastrigin},
      {"hartmann6", hartmann6},
      {"shekel5", [](Point x) { return shekel(x, 5); }},
      {"shekel7", [](Point x) { return shekel(x, 7); }},
      {"shekel10", [](Point x) { return shekel(x, 10); }},
  };
  return table;
}

int usage() {
  std::fputs(
      "usage: sceua_functions --control FILE --function NAME --seed N --searches K\n"
      "functions: sphere rosenbrock griewank goldstein_price six_hump_camel rastrigin\n"
      "           hartmann6 shekel5 shekel7 shekel10\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string control;
  std::string name;
  long long seed = 0;
  int searches = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--control") {
      control = value;
    } else if (key == "--function") {
      name = value;
    } else if (key == "--seed") {
      seed = std::atoll(value.c_str());
    } else if (key == "--searches") {
      searches = std::atoi(value.c_str());
    } else {
      return usage();
    }
  }
  if (argc % 2 == 0 || control.empty() || name.empty()) return usage();
  const auto found = functions().find(name);
  if (found == functions().end()) {
    std::fprintf(stderr, "unknown function: %s\n", name.c_str());
    return usage();
  }

  fluxcanopy::SceUaOptimizer optimizer;
  fluxcanopy::InversionData data;
  if (fluxcanopy::scein(control, optimizer, data, nullptr) !=
      fluxcanopy::ControlFileStatus::kRead) {
    return 1;
  }
  optimizer.add_seeds(searches, false, seed);
  for (int k = 1; k <= searches; ++k) {
    optimizer.sceua(k - 1, found->second);
    std::printf("search=%d value=%.17g evaluations=%d loops=%d point=", k, optimizer.best_value,
                optimizer.icall, optimizer.nloop);
    for (std::size_t j = 0; j < optimizer.best_point.size(); ++j) {
      std::printf(j == 0 ? "%.17g" : ",%.17g", optimizer.best_point[j]);
    }
    std::printf("\n");
  }
  return 0;
}
