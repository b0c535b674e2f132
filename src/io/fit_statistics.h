// Agreement statistics between modelled and observed fluxes (GPP, LE) and
// the statistics file that reports them.
#pragma once

#include <string>
#include <vector>

namespace fluxcanopy {

// Quantities that are undefined for the pairs used (no pair, a zero variance)
// hold MISSING_VALUE.
struct FitStatistics {
  double slope_om = 0.0;   // regression of observed on modelled: S_om / S_mm (--)
  double offset_om = 0.0;  // mean(o) - mean(m) slope_om (flux unit)
  double slope_mo = 0.0;   // regression of modelled on observed: S_om / S_oo (--)
  double offset_mo = 0.0;  // mean(m) - slope_mo mean(o) (flux unit)
  double R = 0.0;          // correlation magnitude, sqrt(S_om^2 / (S_oo S_mm)) (--)
  double slope0_om = 0.0;  // regression through the origin, sum(o m) / sum(m^2) (--)
  double r2_0_om = 0.0;    // its coefficient of determination (--)
  double slope0_mo = 0.0;  // sum(o m) / sum(o^2) (--)
  double r2_0_mo = 0.0;    // its coefficient of determination (--)
  double RMSE = 0.0;       // root-mean-square difference (flux unit)
  double ME = 0.0;         // mean difference m - o (flux unit)
  int n = 0;               // number of pairs used
};

// Statistics over the records with lower <= o <= upper, lower <= m <= upper
// and mask >= 0.
FitStatistics compute_fit_statistics(std::vector<double> observed, std::vector<double> modelled,
                                     std::vector<double> mask, double upper, double lower);

// Writes the GPP and LE statistics to `path`; prints "Output statistics file
// could not opened." and returns false when it cannot be written.
bool write_statistics(const std::string& path, const FitStatistics& gpp, const FitStatistics& le);

}  // namespace fluxcanopy
