// The two objective models of the inversion in their per-window form.
//
// The optimizer evaluates each window's objective models tens of thousands
// of times with different parameter vectors, while the records of the
// window stay the same. Everything that does not depend on the parameters
// (air density and humidity terms, the temperature responses up to their
// scaling by Vcmax25 and Jmax25, the partitioned light of each leaf class,
// which records each stage uses) is computed once per window into
// WindowTerms; an evaluation then walks only the records it uses and does
// only the parameter-dependent arithmetic, without allocating.
//
// Every precomputed number is computed with the same operations in the same
// order as the per-record canopy models (canopy_models, leaf_solver) compute
// it, so the objective models give the same numbers to the last bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/thread_pool.h"
#include "physiology/c3_variants.h"
#include "physiology/canopy_models.h"
#include "physiology/model_configuration.h"
#include "physiology/stomatal_models.h"

namespace fluxcanopy {

struct ModelInput;
struct ModelOutput;

// Temperature-dependent terms of one record's leaf: the factors that turn
// Vcmax25 and Jmax25 into Vcmax, Rd and Jmax at leaf temperature, and the
// kinetic constants (C3), or the Q10 terms of the C4 model.
struct LeafTemperatureTerms {
  // C3: the variant's terms (c3_variants.h), and from them:
  C3Terms c3;
  double Km = 0.0;              // Kc (1 + O2 / Ko) (Pa)
  double Gamma_star = 0.0;      // CO2 compensation point of the leaf (Pa)
  double two_Gamma_star = 0.0;  // 2 Gamma* (Pa)
  // Analytical (cubic) solution: Kc (1 + O/Ko) and 8 Gamma* in ppm, Gamma* in ppm.
  double Kp_rubisco = 0.0, Kp_electron = 0.0, Gp = 0.0;  // ppm
  double eK_rubisco = 0.0, eK_electron = 0.0;            // Kp / Ca + e (--)
  double Gp_Ca_minus_1 = 0.0;                            // Gp / Ca - 1 (--)
  // C4 (Collatz et al. 1992) at leaf temperature t.
  double Q = 0.0;        // 2^((t - 25) / 10) (--)
  double k = 0.0;        // initial slope 0.7 Q (mol m-2 s-1)
  double Vm_low = 0.0;   // 1 + exp(0.3 (13 - t)) (--)
  double Vm_high = 0.0;  // 1 + exp(0.3 (t - 55)) (--)
  double Rd_c4 = 0.0;    // 0.8 Q / (1 + exp(1.3 (t - 55))) (umol m-2 s-1)
  double rho_c = 0.0;    // 1 / (Ca 1e-6) (--)
};

// Everything about one record of the window that does not depend on the
// parameters.
struct RecordTerms {
  std::uint32_t index = 0;  // position of the record in the window
  double Ca = 0.0;          // ambient CO2 (ppm)
  double P = 0.0;           // air pressure (hPa)
  double rho = 0.0;         // air density at leaf temperature (kg m-3)
  double rho_m = 0.0;       // molar air density (mol m-3)
  double ga_m = 0.0;        // molar aerodynamic conductance (mol m-2 s-1)
  double inv_ga_m = 0.0;    // 1 / ga_m (m2 s mol-1)
  double gbc = 0.0;         // CO2 boundary-layer conductance (mol m-2 s-1)
  double CaCa_gbc = 0.0;    // Ca Ca gbc of the cubic
  double dw = 0.0;          // mixing ratio of the leaf interior minus that of the air
  kernels::LeafSurfaceHumidity<double> surface{};  // h_s (--) and Ds (hPa) at the leaf surface
  double f_h = 0.0;             // humidity factor of a stomatal model that reads no parameter (--)
  double Gamma_ppm = 0.0;       // compensation point of the variant (ppm)
  double Gamma_ppm_leaf = 0.0;  // the leaf biochemistry's Gamma* (ppm)
  double Gamma_stomatal = 0.0;  // compensation point of the variant (Pa; MISSING_VALUE if none)
  LeafTemperatureTerms leaf;
  double light[2] = {0.0, 0.0};    // partitioned light of the big leaf, or sunlit and shaded leaves
  double light_apar = 0.0;         // partitioned light of APAR (transpiration stage)
  double w_sun = 0.0;              // two-leaf: sunlit share of capacity (--)
  double r_f = 1.0;                // C4 respiration factor of the big leaf, F_L (--)
  double Cs_obs = 0.0;             // transpiration stage: Ca - GPP / gbc (ppm)
  double A_obs = 0.0;              // transpiration stage: observed GPP (umol m-2 s-1)
  std::int32_t record = -1;        // index into WindowTerms::records, -1 when not kept
  bool radiation_missing = false;  // multi-layer: a radiation input is missing
};

// Terms of the records of one stage's list as columns (entry k belongs to
// the list's k-th record), for the vector lanes.
struct TermColumns {
  // Both stages.
  std::vector<double> Ca, gbc, f_h, inv_ga_m, rho_m, dw, rho;
  // Photosynthesis stage: pressure (hPa), Gamma*, 2 Gamma*, Km (Pa), the
  // leaf biochemistry's Gamma* (ppm).
  std::vector<double> P, Gamma_star, two_Gamma_star, Km, Gamma_ppm_leaf;
  // Transpiration stage: observed GPP, Ca - GPP / gbc, the variant's
  // compensation point (ppm), and the analytical solutions' terms.
  std::vector<double> A_obs, Cs_obs, Gamma_ppm, Kp_rubisco, eK_rubisco, Kp_electron, eK_electron;
  std::vector<double> Gp, Gp_Ca_minus_1, CaCa_gbc;
};

// The per-window terms of both objective models.
struct WindowTerms {
  ModelConfiguration config;                 // the configuration they were computed for
  std::size_t window_size = 0;               // records of the window
  bool built = false;                        // false until prepare_window_terms ran
  std::vector<RecordTerms> terms;            // records usable by at least one stage
  std::vector<std::uint32_t> assimilation;   // positions in `terms` of the second stage
  std::vector<std::uint32_t> transpiration;  // positions in `terms` of the first stage
  std::vector<CanopyRecord> records;         // canopy inputs where the light depends on Omega
  TermColumns assimilation_columns;          // the second stage's records as columns
  TermColumns transpiration_columns;         // the first stage's records as columns

  // True when built for this configuration and window length.
  bool matches(const ModelConfiguration& c, std::size_t n) const {
    return built && window_size == n && config == c;
  }
};

// Computes the terms of every record of `input` for `config`.
void prepare_window_terms(const ModelInput& input, const ModelConfiguration& config,
                          WindowTerms& terms);

// The two objective models on prepared terms (same results as
// assimilation_objective_model and stomatal_objective_model of canopy_runs,
// which call them). `output` must hold `terms.window_size` entries. With a
// pool, a long record (the whole period) is evaluated in parts on its
// threads, with the same results; the pool must not be busy with a job
// (an evaluation inside a pool task passes none).
void evaluate_assimilation(const std::vector<double>& parameters, const WindowTerms& terms,
                           ModelOutput& output, ThreadPool* pool = nullptr);
void evaluate_transpiration(const std::vector<double>& parameters, const WindowTerms& terms,
                            ModelOutput& output, ThreadPool* pool = nullptr);

// The analytical C3 solution of cubic_c3 (leaf_solver) with its
// parameter-free terms precomputed: Kp = d 1e6 / (100 P), Gp = Gamma* 1e6 /
// (100 P) (ppm), eK = Kp / Ca + e, Gp_Ca_minus_1 = Gp / Ca - 1 and
// CaCa_gb = Ca Ca gb; the same number as cubic_c3 for the same inputs.
double cubic_c3_terms(double m, double b, double f_h, double V, double e, double Kp, double eK,
                      double Gp, double Gp_Ca_minus_1, double Ca, double Rd, double gb,
                      double CaCa_gb);

// The arguments of cubic_c3_terms, in its order.
struct CubicArgs {
  double m, b, f_h, V, e, Kp, eK, Gp, Gp_Ca_minus_1, Ca, Rd, gb, CaCa_gb;
};

// cubic_c3_terms(...) < limit (limit in umol m-2 s-1), computing the root
// only when a sign test with an error bound cannot decide (see the source);
// the pair form answers for two argument sets.
bool cubic_c3_below(double limit, const CubicArgs& a);
std::pair<bool, bool> cubic_c3_below_pair(double limit, const CubicArgs& u, const CubicArgs& v);

}  // namespace fluxcanopy
