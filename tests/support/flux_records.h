// Small half-hourly fixtures for stage tests.
#pragma once

#include <cstddef>

#include "io/data_sets.h"

namespace fluxcanopy::testing {

// n records whose filter and conductance inputs (precip, LE, H, Rn, G, PPFD,
// PPFD_out, fAPAR, U, ustar, LAI) are 0, with every derived column sized.
inline FluxDataSet zeroed_records(std::size_t n) {
  FluxDataSet flux;
  flux.flag.assign(n, 0);
  for (Column* c : {&flux.precip, &flux.LE, &flux.H, &flux.Rn, &flux.G, &flux.PPFD, &flux.PPFD_out,
                    &flux.fAPAR, &flux.U, &flux.ustar, &flux.LAI}) {
    c->assign(n, 0.0);
  }
  flux.size_derived_columns();
  return flux;
}

// Sets every column that the canopy runs and the inversion read (the 25
// model-input columns, LAI, Ec and Photosynthesis) to `value` for n records.
inline void fill_model_columns(FluxDataSet& flux, std::size_t n, double value) {
  for (Column* c : {&flux.Ca,           &flux.APAR,
                    &flux.Ta,           &flux.Ts,
                    &flux.D0,           &flux.q,
                    &flux.qsat_Ts,      &flux.Pa,
                    &flux.gc,           &flux.ga,
                    &flux.ga_h,         &flux.T_growth,
                    &flux.LAI,          &flux.PPFD_sun,
                    &flux.PPFD_shade,   &flux.LAI_sun,
                    &flux.LAI_shade,    &flux.Weight_sun,
                    &flux.Weight_shade, &flux.GPP,
                    &flux.PPFD_direct,  &flux.PPFD_diffuse,
                    &flux.kb,           &flux.kb_prime,
                    &flux.rho_cb,       &flux.rho_cd,
                    &flux.Ec,           &flux.Photosynthesis}) {
    c->assign(n, value);
  }
}

}  // namespace fluxcanopy::testing
