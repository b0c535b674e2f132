#include "io/data_sets.h"

namespace fluxcanopy {

void FluxDataSet::size_derived_columns() {
  const std::size_t n = size();
  Column* derived[] = {
      &Ts,       &APAR,          &Vcmax_ebl,      &Vcmax25_ebl, &Ci_ebl,      &ga,
      &ga_h,     &gc,            &beta,           &LEeq,        &LEimp,       &omega,
      &q,        &qsat_Ts,       &D0,             &reserve_36,  &WUE,         &LUE,
      &Rn_soil,  &E,             &LEc,            &d,           &z0,          &canopy_height,
      &period_1, &period_2,      &period_3,       &period_4,    &period_5,    &period_6,
      &Ci,       &gsc,           &Vcmax,          &Jmax,        &Photosynthesis, &A_sun,
      &A_shade,  &Traspiration,  &model_59,       &A_gs,        &A_ga_gs,     &A_ga_gs_ts,
      &Av,       &Aj,            &Rs_toa,         &PPFD_direct, &PPFD_diffuse, &LAI_sun,
      &LAI_shade, &Weight_sun,   &Weight_shade,   &PPFD_sun,    &PPFD_shade,  &kb,
      &kb_prime, &rho_cb,        &rho_cd,         &f,           &ramda0};
  for (Column* column : derived) column->assign(n, 0.0);
}

}  // namespace fluxcanopy
