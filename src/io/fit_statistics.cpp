#include "io/fit_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/missing_value.h"
#include "io/output_file.h"

namespace fluxcanopy {

namespace {

// a / b, or MISSING_VALUE when an operand is missing or the quotient is not
// finite (a zero variance or no pair at all).
double quotient(double a, double b) {
  if (is_missing(a) || is_missing(b)) return MISSING_VALUE;
  const double value = a / b;
  return std::isfinite(value) ? value : MISSING_VALUE;
}

double difference(double a, double b) {
  return is_missing(a) || is_missing(b) ? MISSING_VALUE : a - b;
}

double product(double a, double b) {
  return is_missing(a) || is_missing(b) ? MISSING_VALUE : a * b;
}

double root(double a) { return is_missing(a) || a < 0.0 ? MISSING_VALUE : std::sqrt(a); }

}  // namespace

FitStatistics compute_fit_statistics(std::vector<double> observed, std::vector<double> modelled,
                                     std::vector<double> mask, double upper, double lower) {
  const std::size_t count = std::min({observed.size(), modelled.size(), mask.size()});
  auto used = [&](std::size_t i) {
    const double o = observed[i];
    const double m = modelled[i];
    return lower <= o && o <= upper && lower <= m && m <= upper && mask[i] >= 0.0;
  };

  int n = 0;
  double sum_m = 0.0, sum_o = 0.0, sum_om = 0.0, sum_mm = 0.0, sum_oo = 0.0;
  double sum_squared_error = 0.0, sum_error = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!used(i)) continue;
    const double o = observed[i];
    const double m = modelled[i];
    ++n;
    sum_m += m;
    sum_o += o;
    sum_om += o * m;
    sum_mm += m * m;
    sum_oo += o * o;
    sum_squared_error += (m - o) * (m - o);
    sum_error += m - o;
  }

  FitStatistics s;
  s.n = n;
  const double nn = static_cast<double>(n);
  const double S_om = n > 0 ? sum_om - sum_o * sum_m / nn : MISSING_VALUE;
  const double S_mm = n > 0 ? sum_mm - sum_m * sum_m / nn : MISSING_VALUE;
  const double S_oo = n > 0 ? sum_oo - sum_o * sum_o / nn : MISSING_VALUE;
  const double mean_o = quotient(sum_o, nn);
  const double mean_m = quotient(sum_m, nn);
  s.slope_om = quotient(S_om, S_mm);
  s.offset_om = difference(mean_o, product(mean_m, s.slope_om));
  s.slope_mo = quotient(S_om, S_oo);
  s.offset_mo = difference(mean_m, product(s.slope_mo, mean_o));
  s.R = root(quotient(product(S_om, S_om), product(S_oo, S_mm)));
  s.slope0_om = quotient(sum_om, sum_mm);
  s.slope0_mo = quotient(sum_om, sum_oo);
  s.RMSE = root(quotient(sum_squared_error, nn));
  s.ME = quotient(sum_error, nn);

  double spread_o = 0.0, residual_om = 0.0, spread_m = 0.0, residual_mo = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!used(i)) continue;
    const double o = observed[i];
    const double m = modelled[i];
    spread_o += (o - mean_o) * (o - mean_o);
    residual_om += (o - m * s.slope0_om) * (o - m * s.slope0_om);
    spread_m += (m - mean_m) * (m - mean_m);
    residual_mo += (m - o * s.slope0_mo) * (m - o * s.slope0_mo);
  }
  const bool om_defined = n > 0 && !is_missing(s.slope0_om);
  const bool mo_defined = n > 0 && !is_missing(s.slope0_mo);
  s.r2_0_om = om_defined ? difference(1.0, quotient(residual_om, spread_o)) : MISSING_VALUE;
  s.r2_0_mo = mo_defined ? difference(1.0, quotient(residual_mo, spread_m)) : MISSING_VALUE;
  return s;
}

namespace {

void print_record(OutputFile& file, const FitStatistics& s) {
  file.print("%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%d\n", cell(s.slope_om),
             cell(s.offset_om), cell(s.R), cell(s.slope0_om), cell(s.r2_0_om), cell(s.slope_mo),
             cell(s.offset_mo), cell(s.R), cell(s.slope0_mo), cell(s.r2_0_mo), cell(s.RMSE),
             cell(s.ME), s.n);
}

}  // namespace

bool write_statistics(const std::string& path, const FitStatistics& gpp, const FitStatistics& le) {
  OutputFile file(path);
  constexpr const char* kFailure = "Output statistics file could not opened.\n";
  if (!file.is_open()) return report_output_failure(file, path, kFailure);
  file.print("GPP statistics\n");
  file.print(
      "Slope m_vs_o ,Offset m_vs_o ,R ,Slope0 m_vs_o ,R2 0 m_vs_o ,Slope o_vs_m ,Offset o_vs_m "
      ",R ,Slope0 o_vs_m ,R2 0 o_vs_m ,RMSE ,ME ,Num\n");
  file.print(
      "--,umol m-2 s-1 ,-- ,-- ,-- ,-- ,umol m-2 s-1 ,-- ,-- ,-- ,umol m-2 s-1 ,umol m-2 s-1 "
      ",n\n");
  print_record(file, gpp);
  file.print("\n");
  file.print("LE statistics\n");
  file.print(
      "Slope m_vs_o, Offset m_vs_o, R, Slope0 m_vs_o,  R2 0 m_vs_o, Slope o_vs_m, Offset o_vs_m, "
      "R, Slope0 o_vs_m,  R2 0 o_vs_m, RMSE, ME, Num\n");
  file.print("--, W m-2, --, --, --, --, W m-2, --, --, --, W m-2, W m-2, n\n");
  print_record(file, le);
  return file.commit() || report_output_failure(file, path, kFailure);
}

}  // namespace fluxcanopy
