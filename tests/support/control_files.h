// SCE-UA control files for whole-run tests: the five Ball-Berry parameters
// with the example's bounds and a short search.
#pragma once

#include <string>

namespace fluxcanopy::testing {

// A control file fitting Vcmax25, Jmax25/Vcmax25, Omega, m and b with at most
// `maxn` evaluations per search (2 complexes, RMSE objectives). With
// `with_d0` the parameter line carries a sixth entry, the Leuning D0 (12 hPa).
inline std::string short_search_control(int maxn, bool with_d0 = false) {
  return "maxn kstop pcento ngs nopt ideflt\n" + std::to_string(maxn) +
         "  3  0.01  2  5  0\n"
         "npg nps nspl mings iniflg iprint\n"
         "0 0 0 0 0 0\n"
         "initial, lower, upper\n"
         "50  5  200\n"
         "2.0  1.2  3.5\n"
         "0.55  0.3  1.0\n"
         "9  1  30\n"
         "0.01  0.0001  0.1\n"
         "unused unused unused objective_kind synthetic\n"
         "0  0  0  1  0\n"
         "parameter line\n"
         "50 2.0 0.55 9 0.01" +
         std::string(with_d0 ? " 12" : "") +
         "\n"
         "index line\n"
         "1 2 3 4 5\n";
}

}  // namespace fluxcanopy::testing
