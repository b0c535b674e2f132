#include "micromet/quality_filters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/missing_value.h"

namespace fluxcanopy {

namespace {

// Smallest |Rn| at which the closure is applied (W m-2): at night the
// residual is dominated by storage and measurement noise.
constexpr double kClosureMinNetRadiation = 50.0;

// The records closure applies to: every term present and |Rn| large enough.
bool closure_record(const FluxDataSet& flux, std::size_t i) {
  return !is_missing(flux.Rn[i]) && !is_missing(flux.G[i]) && !is_missing(flux.H[i]) &&
         !is_missing(flux.LE[i]) && std::abs(flux.Rn[i]) >= kClosureMinNetRadiation;
}

}  // namespace

long fill_soil_heat_flux(FluxDataSet& flux, double share) {
  if (share < 0.0) return 0;
  long filled = 0;
  const std::size_t n = std::min(flux.G.size(), flux.Rn.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_missing(flux.G[i]) || is_missing(flux.Rn[i])) continue;
    flux.G[i] = share * flux.Rn[i];
    ++filled;
  }
  return filled;
}

long fill_missing(Column& column, double value) {
  if (value < 0.0) return 0;
  long filled = 0;
  for (double& v : column) {
    if (!is_missing(v)) continue;
    v = value;
    ++filled;
  }
  return filled;
}

double standard_atmosphere_pressure(double elevation) {
  constexpr double kSeaLevelPressure = 1013.25;  // hPa
  constexpr double kLapseTerm = 2.25577e-5;      // m-1: lapse rate / sea-level temperature
  constexpr double kExponent = 5.25588;          // g M / (R L), --
  return kSeaLevelPressure * std::pow(1.0 - kLapseTerm * elevation, kExponent);
}

void filter_precipitation(FluxDataSet& flux, const RunSettings& settings) {
  if (settings.PrecipitationFilter < 0) return;
  const std::size_t n = std::min(flux.precip.size(), flux.LE.size());
  int countdown = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (flux.precip[i] != 0.0) countdown = settings.PrecipitationFilter + 1;
    if (countdown > 0) flux.LE[i] = MISSING_VALUE;
    countdown = std::max(countdown - 1, 0);
  }
}

EnergyClosure energy_balance_closure(const FluxDataSet& flux) {
  EnergyClosure closure;
  double turbulent = 0.0;  // W m-2, summed
  double available = 0.0;  // W m-2, summed
  for (std::size_t i = 0; i < flux.size(); ++i) {
    if (!closure_record(flux, i)) continue;
    turbulent += flux.H[i] + flux.LE[i];
    available += flux.Rn[i] - flux.G[i];
    ++closure.records;
  }
  if (closure.records > 0 && available > 0.0) closure.ratio = turbulent / available;
  return closure;
}

void close_energy_balance(FluxDataSet& flux, const RunSettings& settings) {
  const int method = settings.Energy_Balance;
  if (method < 1 || method > 4) return;
  const std::size_t n = flux.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!closure_record(flux, i)) continue;
    const double Rn = flux.Rn[i];
    const double G = flux.G[i];
    const double H = flux.H[i];
    const double LE = flux.LE[i];
    const double available = Rn - G;
    const double residual = available - (H + LE);
    switch (method) {
      case 1:
        flux.H[i] = H + residual;
        break;
      case 2:
        flux.LE[i] = LE + residual;
        break;
      case 3:
        flux.Rn[i] = Rn - residual;
        break;
      case 4: {
        // Without available energy, or with H + LE = 0, the scaling divides
        // by zero: neither flux has a closed value.
        if (available == 0.0 || H + LE == 0.0) {
          flux.H[i] = MISSING_VALUE;
          flux.LE[i] = MISSING_VALUE;
          break;
        }
        const double ratio = (H + LE) / available;
        flux.H[i] = H / ratio;
        flux.LE[i] = LE / ratio;
        break;
      }
    }
  }
}

void compute_apar(FluxDataSet& flux, const RunSettings& settings) {
  const std::size_t n = flux.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double ppfd = flux.PPFD[i];
    double value = ppfd;
    if (settings.UseAPAR == 1) {
      value = is_missing(flux.PPFD_out[i]) ? ppfd : ppfd - flux.PPFD_out[i];
    } else if (settings.UseAPAR == 2) {
      value = is_missing(flux.fAPAR[i]) ? ppfd : ppfd * flux.fAPAR[i];
    }
    if (value < 0.0) value = 0.0;
    if (value > ppfd) value = ppfd;
    flux.APAR[i] = value;
  }
}

}  // namespace fluxcanopy
