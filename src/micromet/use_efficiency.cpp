#include "micromet/use_efficiency.h"

#include <cmath>
#include <cstddef>

#include "core/air_properties.h"
#include "core/missing_value.h"

namespace fluxcanopy {

namespace {

constexpr double kMillimolesWaterPerKilogram = 55555.555555555555;  // 1e6 / 18, mmol kg-1
constexpr double kMinLatentHeat = 10.0;  // smallest |LE| for a half-hourly WUE (W m-2)
constexpr double kMinLight = 5.0;        // smallest PPFD for a half-hourly LUE (umol m-2 s-1)
constexpr double kMinDailyWater = 1.0;   // smallest |daily water sum| (mmol m-2 s-1 summed)
constexpr double kMinDailyLightGpp =
    5.0;  // smallest daily GPP sum of the LUE (umol m-2 s-1 summed)

struct EfficiencySums {
  double water_gpp = 0.0;  // GPP of records with LE (umol m-2 s-1, summed)
  double water = 0.0;      // water flux (mmol m-2 s-1, summed)
  double light_gpp = 0.0;  // GPP of records with PPFD (umol m-2 s-1, summed)
  double light = 0.0;      // PPFD (umol m-2 s-1, summed)
};

double ratio_or_missing(double numerator, double denominator) {
  const double value = numerator / denominator;
  return std::isfinite(value) ? value : MISSING_VALUE;
}

}  // namespace

void efficiency_step(FluxDataSet& flux, DailyDataSet& daily, const RunSettings& settings) {
  const std::size_t n = flux.size();
  const std::size_t per_day = static_cast<std::size_t>(settings.RunPerDay);
  EfficiencySums day;
  EfficiencySums period;
  const auto close_day = [&daily, &day]() {
    daily.WUE.push_back(std::abs(day.water) < kMinDailyWater
                            ? MISSING_VALUE
                            : ratio_or_missing(day.water_gpp, day.water));
    daily.LUE.push_back(day.light_gpp < kMinDailyLightGpp
                            ? MISSING_VALUE
                            : ratio_or_missing(day.light_gpp, day.light));
    day = EfficiencySums{};
  };
  for (std::size_t g = 0; g < n; ++g) {
    const double GPP = flux.GPP[g];
    const double LE = flux.LE[g];
    const double PPFD = flux.PPFD[g];
    const double Ta = flux.Ta[g];
    // Without air temperature there is no latent heat to convert LE with.
    const bool has_water = !is_missing(LE) && !is_missing(Ta);
    const double W =
        has_water ? LE / air::latent_heat(Ta) * kMillimolesWaterPerKilogram : MISSING_VALUE;
    flux.WUE[g] = (has_water && std::abs(LE) >= kMinLatentHeat && GPP != 0.0 && !is_missing(GPP))
                      ? GPP / W
                      : MISSING_VALUE;
    flux.LUE[g] =
        (PPFD >= kMinLight && GPP != 0.0 && !is_missing(GPP)) ? GPP / PPFD : MISSING_VALUE;
    if (!is_missing(GPP) && has_water) {
      day.water_gpp += GPP;
      day.water += W;
      period.water_gpp += GPP;
      period.water += W;
    }
    if (!is_missing(GPP) && !is_missing(PPFD)) {
      day.light_gpp += GPP;
      day.light += PPFD;
      period.light_gpp += GPP;
      period.light += PPFD;
    }
    if (g > 0 && g % per_day == 0) close_day();
    if (g == n - 1) close_day();
  }
  daily.WUE.push_back(ratio_or_missing(period.water_gpp, period.water));
  daily.LUE.push_back(ratio_or_missing(period.light_gpp, period.light));
}

}  // namespace fluxcanopy
