#include "physiology/stomatal_conductance.h"

#include "core/missing_value.h"
#include "physiology/leaf_kernels.h"

namespace fluxcanopy {

using namespace stomata;

SurfaceHumidity humidity_factor(const CanopyModel& model, double q, double qsat_Ts, double P,
                                double g_surface, double ga) {
  SurfaceHumidity h;
  h.w_i = kMolarMassRatio * qsat_Ts / (P - qsat_Ts);
  h.w_a = kMolarMassRatio * q / (P - q);
  const double w_s = (h.w_i * g_surface + h.w_a * ga) / (g_surface + ga);
  const double h_s = w_s / h.w_i;
  double f_h = h_s;
  if (model.config.leuning()) {
    if (model.D0 <= 0.0 || is_missing(model.D0)) {
      f_h = 0.0;
    } else {
      const double e_s = w_s * P / (w_s + kMolarMassRatio);
      double Ds = e_s * (1.0 - h_s);
      if (Ds < 0.0) Ds = 0.0;  // air wetter than the leaf surface: no deficit
      f_h = 1.0 / (1.0 + Ds / model.D0);
    }
  }
  if (f_h <= 0.0) f_h = 0.0;
  if (f_h > 1.0) f_h = 1.0;
  h.f_h = f_h;
  return h;
}

double co2_boundary_conductance(double ga, double rho_m) {
  return ga * rho_m * kBoundaryDiffusivityRatio;
}

double surface_co2(double Ca, double A, double gbc) { return Ca - A / gbc; }

double stomatal_conductance(const CanopyModel& model, double A, double Cs, double f_h,
                            double Gamma_star, double P) {
  if (model.config.leuning()) {
    const double Gamma_star_ppm = Gamma_star * 1e6 / (P * 100.0);
    return kernels::stomatal_conductance<true>(model.m, A, f_h, Cs, Gamma_star_ppm, model.b);
  }
  return kernels::stomatal_conductance<false>(model.m, A, f_h, Cs, 0.0, model.b);
}

double intercellular_co2(double Ca, double A, double gsc, double gbc) {
  return kernels::intercellular_co2(Ca, A, gsc, gbc);
}

}  // namespace fluxcanopy
