// The C3 objective models' heaviest arithmetic for many records at once, in
// vector lanes.
//
// Each pass of a C3 leaf's fixed point (net assimilation at Ci, the stomatal
// equation, the new Ci) is a chain of dependent divisions and a square root,
// so one leaf at a time leaves the processor waiting on each. Sixteen leaves
// in the lanes of vector registers take their passes together; a leaf that
// is done hands its lane to the next leaf of the batch. The transpiration
// stage (the stomatal state of the observed GPP and the sign tests of the
// two analytical solutions) runs a vector of records at a time. Every lane
// does the scalar code's operations in the scalar code's order, and IEEE
// division, square root, addition, subtraction and multiplication give the
// same result in a lane as in a scalar register, so each record's numbers
// are those of the scalar code to the last bit, whatever lane it ran in and
// whatever ran beside it.
//
// The lanes are written once with Highway's portable vectors
// (c3_lanes_simd.cpp) and compiled for several instruction sets (SSE4,
// AVX2 and AVX-512 on x86, NEON on Arm, and a portable one, plain C++:
// EMU128, or SCALAR with compilers Highway does not trust for EMU128);
// the best one this processor has is chosen when the lanes first run. That
// file includes the kernels once per instruction set, each copy in a
// namespace of its own, so no function compiled for a vector instruction
// set can stand in for the rest of the program's copy.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "physiology/model_choices.h"

namespace fluxcanopy {

// One batch of leaves, structure of arrays of `count` entries each.
struct C3FixedPointBatch {
  std::size_t count = 0;
  // Per leaf: pressure (hPa), Gamma*, 2 Gamma* and Km (Pa), Vcmax, J and Rd
  // (umol m-2 s-1), Ca (ppm), gbc (mol m-2 s-1), humidity factor (--), the
  // compensation point read by the stomatal model (ppm), stomatal slope m (--) and intercept b
  // (mol m-2 s-1).
  const double* P = nullptr;
  const double* Gamma_star = nullptr;
  const double* two_Gamma_star = nullptr;
  const double* Km = nullptr;
  const double* Vcmax = nullptr;
  const double* J = nullptr;
  const double* Rd = nullptr;
  const double* Ca = nullptr;
  const double* gbc = nullptr;
  const double* f_h = nullptr;
  const double* Gamma_ppm = nullptr;
  const double* m = nullptr;
  const double* b = nullptr;
  // Per leaf, for its transpiration: 1 / molar aerodynamic conductance (m2 s
  // mol-1), molar air density (mol m-3), mixing-ratio difference leaf - air
  // (--), air density (kg m-3).
  const double* inv_ga_m = nullptr;
  const double* rho_m = nullptr;
  const double* dw = nullptr;
  const double* rho = nullptr;
  StomatalModel stomatal_model = StomatalModel::kBallBerry;
  // Constants of the solve, passed so that this header needs no other.
  double max_passes = 0.0;      // passes before the solve gives up
  double first_previous = 0.0;  // the previous Ci of the first pass (the missing marker)
  double missing = 0.0;         // the missing marker
  // Per leaf, written: A, gs and Ci of the last pass, 1 when the fixed point
  // converged (0: it ran out of passes), and for a converged leaf the gross
  // assimilation at the final Ci (umol m-2 s-1). When model_A is set (the
  // big leaf; else the transpiration terms are not read), also the
  // converged leaves' results as the objective model writes them: that
  // gross assimilation and the transpiration, each the missing marker when
  // not finite, the transpiration also when Ci is rejected.
  double* A = nullptr;
  double* gs = nullptr;
  double* Ci = nullptr;
  unsigned char* converged = nullptr;
  double* gross = nullptr;
  double* model_A = nullptr;
  double* model_E = nullptr;
};

// One batch of records of the transpiration stage (C3), structure of arrays
// of `count` entries each: the stomatal state of the observed assimilation,
// its transpiration, and the rejection test of the limiting rates.
struct C3TranspirationBatch {
  std::size_t count = 0;
  // Per record: observed GPP (umol m-2 s-1), Ca - GPP / gbc (ppm), humidity
  // factor (--), the stomatal model's compensation point (ppm), Ca (ppm), gbc (mol
  // m-2 s-1), the transpiration terms of C3FixedPointBatch, Vcmax, Rd and J
  // (umol m-2 s-1), and the parameter-free terms of the two analytical
  // solutions (Kp and eK of the Rubisco and electron-transport forms, Gp,
  // Gp / Ca - 1, Ca Ca gbc).
  const double *A_obs = nullptr, *Cs_obs = nullptr, *f_h = nullptr, *Gamma_ppm = nullptr;
  const double *Ca = nullptr, *gbc = nullptr;
  const double *inv_ga_m = nullptr, *rho_m = nullptr, *dw = nullptr, *rho = nullptr;
  const double *Vcmax = nullptr, *Rd = nullptr, *J = nullptr;
  const double *Kp_rubisco = nullptr, *eK_rubisco = nullptr;
  const double *Kp_electron = nullptr, *eK_electron = nullptr;
  const double *Gp = nullptr, *Gp_Ca_minus_1 = nullptr, *CaCa_gbc = nullptr;
  double m = 0.0;  // stomatal slope (--)
  double b = 0.0;  // stomatal intercept (mol m-2 s-1)
  StomatalModel stomatal_model = StomatalModel::kBallBerry;
  double min_rate = 0.0;        // limiting rates below are rejected (umol m-2 s-1)
  double rejected_value = 0.0;  // the transpiration written for a rejected record
  double missing = 0.0;         // the missing marker
  // Per record, written: the stage's transpiration, and 1 where the sign
  // test of an analytical solution could not decide: the caller computes
  // that record's transpiration itself (E is then not set).
  double* E = nullptr;
  unsigned char* undecided = nullptr;
};

// Computes the transpiration of every record of the batch.
void c3_transpiration_lanes(const C3TranspirationBatch& batch);

// True when the lanes are enabled (there is always an instruction set to
// run them in); when they are not, callers keep their own scalar solve.
bool c3_lanes_available();

// Enables or disables the lanes (enabled by default), so that tests and
// benchmarks can compare them with the scalar path in one process.
void set_c3_lanes_enabled(bool enabled);

// Runs every leaf of the batch to convergence or to max_passes passes, and
// finishes the converged ones.
void c3_fixed_points_lanes(const C3FixedPointBatch& batch);

// An instruction set the lanes are compiled for: its name (SSE4, AVX2,
// AVX3 for AVX-512, NEON, EMU128 or SCALAR) and its id.
struct LaneTarget {
  std::string name;
  long long id = 0;
};

// The instruction sets the lanes are compiled for that this processor has,
// best first.
std::vector<LaneTarget> c3_lane_targets();

// Makes the lanes run in the instruction set `id` (one of c3_lane_targets)
// for the whole process, for tests and benchmarks; 0 returns to the best
// one. Not to be called while lanes run on another thread.
void use_c3_lane_target(long long id);

// The name of the instruction set the lanes run in now.
std::string c3_lane_target_in_use();

}  // namespace fluxcanopy
