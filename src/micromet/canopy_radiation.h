// Canopy radiation of the two-leaf (sunlit/shaded) scheme of de Pury and
// Farquhar (1997) with a clumping index applied to leaf area: PPFD absorbed
// by sunlit and shaded leaves, their leaf areas and shares of photosynthetic
// capacity, the canopy extinction and reflection coefficients, the net
// radiation reaching the soil, and the daily FPAR and sun/shade means.
// Also the leaf projection function G of de Wit's leaf-angle distributions.
#pragma once

#include <optional>

#include "core/run_settings.h"
#include "io/data_sets.h"
#include "micromet/solar_geometry.h"

namespace fluxcanopy {

// Leaf-angle distributions selected by the `Shape` setting.
enum class LeafAngleDistribution { kSpherical = 0, kPlanophile = 1, kErectophile = 2 };

// G-function (--): mean projection of unit leaf area on a plane normal to a
// beam at the zenith angle (degrees, truncated to whole degrees, 0..180) for
// `Shape` 0 (spherical, exactly 0.5), 1 (planophile) or 2 (erectophile), by
// numerical integration of de Wit's distributions. No value for another
// `Shape` or an angle outside 0..180.
std::optional<double> leaf_projection(double zenith_degrees, int shape);

// Inputs of the two-leaf partition of one record.
struct CanopyRadiationInput {
  double LAI = 0.0;            // leaf area index (m2 m-2)
  double PPFD = 0.0;           // incident PPFD as read, not limited (umol m-2 s-1)
  double PPFD_out = 0.0;       // reflected PPFD (umol m-2 s-1)
  double fAPAR = 0.0;          // fraction of PPFD absorbed, measured (--)
  double Rn = 0.0;             // net radiation (W m-2)
  double sin_elevation = 0.0;  // sin of the solar elevation (--)
  double G = 0.5;              // leaf projection (--)
  RadiationPartition light;    // direct/diffuse PAR and near-infrared irradiances
};

struct CanopyRadiation {
  double kb = 0.0;            // beam extinction coefficient (--)
  double kb_prime = 0.0;      // beam plus scattered-beam extinction coefficient (--)
  double rho_cb = 0.0;        // canopy reflection coefficient for beam PAR (--)
  double rho_cd = 0.0;        // canopy reflection coefficient for diffuse PAR (--)
  double LAI_sun = 0.0;       // sunlit leaf area (m2 m-2)
  double LAI_shade = 0.0;     // shaded leaf area (m2 m-2)
  double Weight_sun = 0.0;    // sunlit share of canopy capacity (--)
  double Weight_shade = 0.0;  // shaded share of canopy capacity (--)
  double PPFD_sun = 0.0;      // PPFD absorbed by sunlit leaves (umol m-2 s-1)
  double PPFD_shade = 0.0;    // PPFD absorbed by shaded leaves (umol m-2 s-1)
  double APAR = 0.0;          // PPFD_sun + PPFD_shade (umol m-2 s-1)
  double Rn_soil = 0.0;       // net radiation absorbed by the soil (W m-2)
};

// The two-leaf partition of one record.
CanopyRadiation sun_shade_radiation(const CanopyRadiationInput& in, const RunSettings& settings);

// The radiation pass over all records: solar geometry and radiation partition,
// then the two-leaf partition. Writes Rs_toa, PPFD_direct, PPFD_diffuse, kb,
// kb_prime, rho_cb, rho_cd, LAI_sun, LAI_shade, Weight_sun, Weight_shade,
// PPFD_sun, PPFD_shade, Rn_soil and (UseAPAR 3) APAR, then appends one value
// per complete day to the daily FPAR, Weight_sun, Weight_shade, LAI_sun and
// LAI_shade.
void radiation_step(FluxDataSet& flux, DailyDataSet& daily, const RunSettings& settings);

}  // namespace fluxcanopy
