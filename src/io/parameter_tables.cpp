/*
 * Writes two daily tables: the fitted canopy parameters with their spreads and errors, ending in a
 * whole-period row, and the leaf and canopy values of each day. For the first, a row is gathered
 * into a ParameterRow, where the stored Jmax25 ratio is turned back into Jmax25, and print_row
 * then formats daily and whole-period rows alike. Vectors may be shorter than a row needs, since
 * lookups past their end give MISSING_VALUE. Both writers end in finish(), which commits the file
 * or reports the failure.
 */
#include "io/parameter_tables.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "core/missing_value.h"
#include "io/output_file.h"

namespace fluxcanopy {

namespace {

// Spread printed by single-search runs of an earlier layout: three spreads of
// exactly this value select the dashed row.
constexpr double kDashedSpread = 0.1;

double element(const std::vector<double>& values, std::size_t k) {
  return k < values.size() ? values[k] : MISSING_VALUE;
}

// Keeps a missing code from being multiplied into a number that would look like a real result.
double product(double a, double b) {
  if (is_missing(a) || is_missing(b)) return MISSING_VALUE;
  return a * b;
}

// The optimizer's no-result value prints as a missing value.
double fit_cell(double value) { return value == NO_RESULT_VALUE ? MISSING_VALUE : cell(value); }

struct ParameterRow {
  double x[6];  // Vcmax25, Jmax25, Omega, m, b, D0
  double s[6];  // their spreads
  double e[2];  // RMSE of GPP and of the transpiration stage
};

// Collects one day's values from three lists that may differ in length: a day absent from one of
// them reads an empty vector, so its cells come out missing while the others still print.
ParameterRow day_row(const WindowParameters& windows, std::size_t day, bool leuning) {
  static const std::vector<double> none;
  const std::vector<double>& x = day < windows.prm.size() ? windows.prm[day] : none;
  const std::vector<double>& s = day < windows.std_dev.size() ? windows.std_dev[day] : none;
  const std::vector<double>& e = day < windows.fit.size() ? windows.fit[day] : none;
  ParameterRow row{};
  const double x1 = element(x, 1);
  const bool ratio_missing = is_missing(x1);
  row.x[0] = element(x, 0);
  // Entry 1 is the ratio Jmax25/Vcmax25, so 50 with a ratio of 2 prints Jmax25 as 100. The spread
  // below is formed the same way, as the product of the two spreads.
  row.x[1] = ratio_missing ? x1 : product(element(x, 0), x1);
  row.x[2] = element(x, 2);
  row.x[3] = element(x, 3);
  row.x[4] = element(x, 4);
  // D0 is shown only when StomatalModel is 1; otherwise the cell is missing whatever the vector
  // holds.
  row.x[5] = leuning ? element(x, 5) : MISSING_VALUE;
  row.s[0] = element(s, 0);
  row.s[1] = ratio_missing ? element(s, 1) : product(element(s, 0), element(s, 1));
  row.s[2] = element(s, 2);
  row.s[3] = element(s, 3);
  row.s[4] = element(s, 4);
  row.s[5] = leuning ? element(s, 5) : MISSING_VALUE;
  row.e[0] = element(e, 0);
  row.e[1] = element(e, 1);
  return row;
}

// Prints everything after the row label, which the caller must have written first. The dashed form
// still fills six cells, so the two error columns stay in place.
void print_row(OutputFile& file, const ParameterRow& row, bool dashed) {
  file.print(", %lf, %lf, %lf, %lf, %lf, %lf", cell(row.x[0]), cell(row.x[1]), cell(row.x[2]),
             cell(row.x[3]), cell(row.x[4]), cell(row.x[5]));
  if (dashed) {
    file.print(", --, --, --, --, --, --");
  } else {
    file.print(", %lf, %lf, %lf, %lf, %lf, %lf", cell(row.s[0]), cell(row.s[1]), cell(row.s[2]),
               cell(row.s[3]), cell(row.s[4]), cell(row.s[5]));
  }
  // The errors go through fit_cell because NO_RESULT_VALUE would otherwise be printed as if it
  // were an RMSE.
  file.print(", %lf, %lf\n", fit_cell(row.e[0]), fit_cell(row.e[1]));
}

constexpr const char* kFailure = "Output file could not opened.\n";

bool finish(OutputFile& file, const std::string& path) {
  return file.commit() || report_output_failure(file, path, kFailure);
}

}  // namespace

bool write_parameter_table(const std::string& path, const WindowParameters& windows,
                           const std::vector<double>& X, const std::vector<double>& Y,
                           double rmse_gpp, double rmse_le, bool annual_fitted,
                           const RunSettings& settings) {
  OutputFile file(path);
  if (!file.is_open()) return report_output_failure(file, path, kFailure);
  // Only the heading names depend on the canopy structure; units, column order and row contents
  // are the same for both.
  if (settings.CanopyStructure == 0 || settings.CanopyStructure == 1) {
    file.print(
        "Date,Vcmax25,Jmax25,Omega,m,B,D0,Vcmax25_std,Jmax25_std,Omega_std,m_std,b_std,D0_std,"
        "RMSE_gpp,RMSE_le\n");
  } else {
    file.print(
        "Date,vcmax25_sun_leaf,jcmax25_sun_leaf,Omega,m,b_sun_leaf,D0,vcmax25_std,jmax25_std,"
        "Omega_std,m_std,b_std,D0_std,RMSE_gpp,RMSE_le\n");
  }
  file.print(
      "--,umol m-2 s-1 ,umol m-2 s-1 ,--, -- ,mol m-2 s-1 ,hPa ,umol m-2 s-1 ,umol m-2 s-1 ,-- ,-- "
      ",mol m-2 s-1 ,hPa ,umol m-2 s-1 ,W m-2\n");
  const bool leuning = settings.StomatalModel == 1;
  // One search per window has no spread (the optimizer's 0.01 is a bound
  // width): such rows print the dashed form.
  const bool single_search = settings.SceUaIteration_each == 1;
  for (std::size_t day = 0; day < windows.prm.size(); ++day) {
    const ParameterRow row = day_row(windows, day, leuning);
    // The match is exact and looks at the spreads of Vcmax25, m and b. That of Jmax25 is already a
    // product here: 0.1 times 0.1 is about 0.01, so it would not equal the marker.
    const bool dashed = single_search || (row.s[0] == kDashedSpread && row.s[3] == kDashedSpread &&
                                          row.s[4] == kDashedSpread);
    // Days are numbered from 1 by their position in windows.prm, so the entry at index 0 prints as
    // day 1.
    file.print("%d", static_cast<int>(day) + 1);
    print_row(file, row, dashed);
  }

  // Whole-period row: the products are always formed.
  ParameterRow annual{};
  // Copies the first five entries; index 1 is still the ratio and is replaced by the product
  // below, and D0 is set separately because it depends on the stomatal model.
  for (std::size_t j = 0; j < 5; ++j) {
    annual.x[j] = element(X, j);
    annual.s[j] = element(Y, j);
  }
  annual.x[1] = product(element(X, 0), element(X, 1));
  annual.s[1] = product(element(Y, 0), element(Y, 1));
  annual.x[5] = leuning ? element(X, 5) : MISSING_VALUE;
  annual.s[5] = leuning ? element(Y, 5) : MISSING_VALUE;
  annual.e[0] = rmse_gpp;
  annual.e[1] = rmse_le;
  if (!annual_fitted) {
    // No record to fit: the searches returned points of an empty objective,
    // which are no result.
    std::fill(std::begin(annual.x), std::end(annual.x), MISSING_VALUE);
    // The errors are left as passed in; only parameters and spreads are blanked.
    std::fill(std::begin(annual.s), std::end(annual.s), MISSING_VALUE);
  }
  file.print("Annual");
  // A fitted period without a Vcmax25 spread, because Y is empty or its first entry is missing,
  // prints dashes. An unfitted one prints missing values in the spread cells instead.
  print_row(file, annual, annual_fitted && is_missing(element(Y, 0)));
  return finish(file, path);
}

bool write_leaf_table(const std::string& path, const DailyDataSet& daily) {
  OutputFile file(path);
  if (!file.is_open()) return report_output_failure(file, path, kFailure);
  file.print(
      "Date ,FPAR ,LAI_sun ,LAI_shade ,Vcmax25 ,Vcmax25_sun ,Vcmax25_shade ,vcmax25_leaf "
      ",vcmax25_sun_leaf ,vcmax25_shade_leaf ,Jmax25 ,Jmax25_sun ,Jmax25_shade ,jmax25_leaf "
      ",jmax25_sun_leaf ,jmax25_shade_leaf ,m ,B ,B_sun ,B_shade ,b_leaf ,b_sun_leaf "
      ",b_shade_leaf ,Weight_sun ,Weight_shade ,Kn\n");
  file.print(
      "--,-- ,m2 m-2 ,m2 m-2 ,umol m-2 s-1 ,umol m-2 s-1 ,umol m-2 s-1 ,umol m-2 s-1 ,umol m-2 s-1 "
      ",umol m-2 s-1 ,umol m-2 s-1 ,umol m-2 s-1 ,umol m-2 s-1 ,umol m-2 s-1 ,umol m-2 s-1 ,umol "
      "m-2 s-1 ,-- ,mol m-2 s-1 ,mol m-2 s-1 ,mol m-2 s-1 ,mol m-2 s-1 ,mol m-2 s-1 ,mol m-2 s-1 "
      ",-- ,-- ,--\n");
  // Must follow the order of the heading lines: 25 columns after Date, matched by position alone.
  const Column* columns[25] = {&daily.FPAR,
                               &daily.LAI_sun,
                               &daily.LAI_shade,
                               &daily.Vcmax25,
                               &daily.Vcmax25_sun,
                               &daily.Vcmax25_shade,
                               &daily.vcmax25_leaf,
                               &daily.vcmax25_sun_leaf,
                               &daily.vcmax25_shade_leaf,
                               &daily.Jmax25,
                               &daily.Jmax25_sun,
                               &daily.Jmax25_shade,
                               &daily.jmax25_leaf,
                               &daily.jmax25_sun_leaf,
                               &daily.jmax25_shade_leaf,
                               &daily.m_leaf,
                               &daily.B,
                               &daily.B_sun,
                               &daily.B_shade,
                               &daily.b_leaf,
                               &daily.b_sun_leaf,
                               &daily.b_shade_leaf,
                               &daily.Weight_sun,
                               &daily.Weight_shade,
                               &daily.Kn};
  // FPAR sets the number of rows. A column shorter than it prints missing values for the remaining
  // days, and entries beyond its length are not written.
  for (std::size_t day = 0; day < daily.FPAR.size(); ++day) {
    file.print("%d", static_cast<int>(day) + 1);
    for (const Column* column : columns) file.print(", %lf", cell(element(*column, day)));
    file.print("\n");
  }
  return finish(file, path);
}

}  // namespace fluxcanopy
