// Soil evaporation E by the method chosen with `Soil_Evaporation`, capped at
// a positive measured LE, and the canopy part of the latent heat flux
// LEc = LE - E with the canopy water-vapour flux Ec.
//
// Methods: 0 none; 1 equilibrium evaporation of the soil's available energy;
// 2 as 1 with a drying factor min(1, 0.3/t^2), t days since the last rain;
// 3 LE exp(-0.57 LAI); 4 LE exp(-0.4 LAI); 11 (1 - 0.77 LAI^0.1) LE;
// 12 (1 - 0.91 LAI^0.07) LE; 13 a seasonal form around the day of peak LAI.
// Any other value leaves E at 0.
#pragma once

#include "core/run_settings.h"
#include "io/data_sets.h"

namespace fluxcanopy {

// Writes E (W m-2), LEc (W m-2) and Ec (mg m-2 s-1).
void soil_evaporation_step(FluxDataSet& flux, const RunSettings& settings);

}  // namespace fluxcanopy
