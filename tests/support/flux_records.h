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

}  // namespace fluxcanopy::testing
