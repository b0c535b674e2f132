// Daily leaf-level parameters from the windowed inversion's canopy-scale
// parameters: the coefficient kn of the exponential decline of leaf
// photosynthetic capacity through the canopy (estimated from the fitted
// Vcmax25 when the Kn setting is negative), the sunlit and shaded shares of
// leaf area and capacity recomputed with that kn, and per day the canopy,
// sunlit, shaded and per-leaf-area values of Vcmax25, Jmax25 and b.
//
// kn from the top-of-canopy Vcmax25 (umol m-2 s-1):
//   kn = exp(0.00963 Vcmax25_top - 2.43), at most 1.
// A canopy value V and its top-leaf value are tied by V = V_top L (1 - e^-kn) / kn.
#pragma once

#include "core/run_settings.h"
#include "io/data_sets.h"
#include "optim/inversion.h"

namespace fluxcanopy {

// kn (--) from a maximum carboxylation rate V (umol m-2 s-1): mode 0 takes V
// as the whole-canopy value of a big leaf, mode 1 as the sunlit part of a
// two-leaf canopy (with the clumping index omega, LAI L in m2 m-2 and beam
// extinction kb), any other mode as the top-of-canopy value. The result is
// at most 1; MISSING_VALUE when V (or, in modes 0 and 1, L or kb) is
// missing or the value is undefined.
double estimate_kn(double V, double L, double kb, int mode, double omega);

// Sunlit share of canopy capacity C(kn, kb, L) with clumping index omega;
// MISSING_VALUE when kn, kb or L is missing or the share is undefined (kn = 0).
double leaf_sunlit_share(double kn, double kb, double L, double omega);

// With a negative Kn setting, recomputes LAI_sun, LAI_shade, Weight_sun and
// Weight_shade of the records with light and of every day from the fitted
// Vcmax25 (a day with a lit record that has no share, as a day without
// fitted parameters, gets missing daily shares); then appends one element
// per whole day to the twenty daily leaf
// columns (Kn, Vcmax25 ... b_shade_leaf). Day d uses windows.prm[d].
void derive_daily_leaf_parameters(FluxDataSet& flux, DailyDataSet& daily,
                                  const WindowParameters& windows, const RunSettings& settings);

}  // namespace fluxcanopy
