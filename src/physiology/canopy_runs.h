// Runs of the canopy models over many half-hourly records: the per-day run
// (each day with its own parameter vector, filling the modelled columns), the
// whole-record run (one parameter vector, returning the RMSE of GPP and LE),
// and the two objective models that the optimizer evaluates thousands of
// times per window.
//
// Parameter vector, in this order: Vcmax25 (umol m-2 s-1), ratio
// Jmax25/Vcmax25 (--), Omega (--), m (--), b (mol m-2 s-1) and, used only
// when the vector has exactly six entries and StomatalModel is 1 (Leuning),
// D0 (hPa).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/missing_value.h"
#include "io/data_sets.h"
#include "physiology/canopy_models.h"
#include "physiology/model_configuration.h"
#include "physiology/objective_models.h"

namespace fluxcanopy {

// The 25 input series of the objective models, one value per half-hour of
// the current window, gathered once per window (structure of arrays) so
// that each evaluation only walks them. Series numbers are those of the
// inversion's model-input table.
struct ModelInput {
  std::vector<double> Ca;            // 0  ambient CO2 (ppm)
  std::vector<double> APAR;          // 1  absorbed PPFD (umol m-2 s-1)
  std::vector<double> Ta;            // 2  air temperature (degree C)
  std::vector<double> Ts;            // 3  surface temperature (degree C)
  std::vector<double> D0;            // 4  humidity deficit at the surface (hPa)
  std::vector<double> q;             // 5  specific humidity (g kg-1)
  std::vector<double> qsat_Ts;       // 6  saturation specific humidity at Ts (g kg-1)
  std::vector<double> Pa;            // 7  air pressure (hPa)
  std::vector<double> gc;            // 8  canopy conductance (m s-1)
  std::vector<double> ga;            // 9  ga_h when UseKB_inverse is non-zero, else ga (m s-1)
  std::vector<double> T_growth;      // 10 growth temperature (degree C)
  std::vector<double> F_L;           // 11 LAI * (1 - exp(-Kn)) / Kn (m2 m-2)
  std::vector<double> PPFD_sun;      // 12 PPFD absorbed by sunlit leaves (umol m-2 s-1)
  std::vector<double> PPFD_shade;    // 13 PPFD absorbed by shaded leaves (umol m-2 s-1)
  std::vector<double> LAI_sun;       // 14 sunlit LAI (m2 m-2)
  std::vector<double> LAI_shade;     // 15 shaded LAI (m2 m-2)
  std::vector<double> Weight_sun;    // 16 sunlit share of capacity (--)
  std::vector<double> Weight_shade;  // 17 shaded share of capacity (--)
  std::vector<double> GPP;           // 18 observed GPP (umol m-2 s-1)
  std::vector<double> PPFD_direct;   // 19 direct-beam PPFD (umol m-2 s-1)
  std::vector<double> PPFD_diffuse;  // 20 diffuse PPFD (umol m-2 s-1)
  std::vector<double> kb;            // 21 beam extinction coefficient (--)
  std::vector<double> kb_prime;      // 22 beam plus scattered beam extinction (--)
  std::vector<double> rho_cb;        // 23 canopy reflection, beam PPFD (--)
  std::vector<double> rho_cd;        // 24 canopy reflection, diffuse PPFD (--)

  static constexpr int kSeriesCount = 25;

  // The objective models' per-window terms of the series as
  // gather_model_input left them (it computes them; append_model_input and
  // clear drop them). Code that changes a series afterwards calls
  // prepare_window_terms again. The inversion's objective models use them
  // when they match the configuration and length; the two objective-model
  // functions below always compute their own.
  WindowTerms terms;

  // Number of half-hours (the length of Ca).
  std::size_t size() const { return Ca.size(); }

  // Series k (0..24) in the order above.
  std::vector<double>& series(int k);
  const std::vector<double>& series(int k) const;

  // Empties every series (capacity is kept).
  void clear();
};

// Record i of columns named as the data set's (FluxDataSet, ModelInput) as
// the canopy models' inputs, with the aerodynamic conductance ga (m s-1) and
// the big-leaf factor F_L (m2 m-2) chosen by the caller; TL is Ts, and L_t
// is LAI_sun + LAI_shade (MISSING_VALUE when either is).
template <class Columns>
CanopyRecord canopy_record(const Columns& c, std::size_t i, double ga, double F_L) {
  CanopyRecord r;
  r.Ca = c.Ca[i];
  r.APAR = c.APAR[i];
  r.Ta = c.Ta[i];
  r.TL = c.Ts[i];
  r.q = c.q[i];
  r.qsat_Ts = c.qsat_Ts[i];
  r.Pa = c.Pa[i];
  r.gc = c.gc[i];
  r.ga = ga;
  r.T_growth = c.T_growth[i];
  r.F_L = F_L;
  r.L_t = (is_missing(c.LAI_sun[i]) || is_missing(c.LAI_shade[i])) ? MISSING_VALUE
                                                                   : c.LAI_sun[i] + c.LAI_shade[i];
  r.PPFD_sun = c.PPFD_sun[i];
  r.PPFD_shade = c.PPFD_shade[i];
  r.Weight_sun = c.Weight_sun[i];
  r.PPFD_direct = c.PPFD_direct[i];
  r.PPFD_diffuse = c.PPFD_diffuse[i];
  r.kb = c.kb[i];
  r.kb_prime = c.kb_prime[i];
  r.rho_cb = c.rho_cb[i];
  r.rho_cd = c.rho_cd[i];
  return r;
}

// Appends record r of the data set to every series of `input`. Series 9 is
// ga_h or ga by config.UseKB_inverse; series 11 is LAI * (1 - exp(-Kn)) / Kn
// with config.Kn and no missing-value test (LAI itself when Kn is 0).
void append_model_input(ModelInput& input, const FluxDataSet& flux, std::size_t r,
                        const ModelConfiguration& config);

// Clears `input`, gathers records [begin, end) of the data set and computes
// the objective models' terms of the window for `config`.
void gather_model_input(ModelInput& input, const FluxDataSet& flux, std::size_t begin,
                        std::size_t end, const ModelConfiguration& config);

// The two output series of an objective model, each as long as the input:
// assimilation = series 0 (umol m-2 s-1), transpiration = series 1
// (mg m-2 s-1). A record that is not evaluated holds MISSING_VALUE in both.
struct ModelOutput {
  std::vector<double> assimilation;   // series 0 (umol m-2 s-1)
  std::vector<double> transpiration;  // series 1 (mg m-2 s-1)

  // Series k (0 or 1).
  std::vector<double>& series(int k) { return k == 0 ? assimilation : transpiration; }
  const std::vector<double>& series(int k) const { return k == 0 ? assimilation : transpiration; }
};

// Second-stage (photosynthesis) objective model (terms computed afresh from
// the series on every call): runs the canopy model of
// config.canopy_structure on every usable record of the window with the
// parameter vector `parameters` (5 or 6 entries) and writes the modelled
// assimilation and transpiration. The output series are resized to
// input.size() (no allocation when they already have that size).
void assimilation_objective_model(const std::vector<double>& parameters, const ModelInput& input,
                                  ModelOutput& output, const ModelConfiguration& config);

// First-stage (transpiration) objective model: the leaf solver driven by the
// observed GPP gives the transpiration of every usable record (-9999.99 for
// a rejected one); assimilation is MISSING_VALUE everywhere. Output resized
// as above.
void stomatal_objective_model(const std::vector<double>& parameters, const ModelInput& input,
                              ModelOutput& output, const ModelConfiguration& config);

// A canopy result enters the per-day output and the whole-record GPP error
// only when A > -|Rd| and Ci < 1.5 Ca (A, Rd in umol m-2 s-1, Ci, Ca in ppm).
bool canopy_result_accepted(double A, double Rd, double Ci, double Ca);

// Per-day run: day d (records d*RunPerDay .. ) uses day_parameters[d]. Fills
// Ci, gsc, Vcmax, Jmax, Photosynthesis, A_sun, A_shade, Transpiration, A_gs,
// A_ga_gs, A_ga_gs_ts, Av, Aj (and Ts when forward_mode >= 2, which selects
// the big leaf with a leaf energy balance). A day vector with fewer than five
// entries, MISSING_VALUE in entry 0 or 1, and days beyond the last vector are
// days without parameters: all modelled outputs MISSING_VALUE. Serves the
// forward mode (entry 1 is already the Jmax25/Vcmax25 ratio) and the
// inversion mode alike.
void run_per_day(FluxDataSet& flux, const std::vector<std::vector<double>>& day_parameters,
                 const ModelConfiguration& config);

// Whole-record run with the candidate of highest index whose objective value
// is below 99999.9 (candidate 0 when none). Fills the working columns
// period_1..period_6 and returns (RMSE of GPP in umol m-2 s-1, RMSE of LE in
// W m-2), each MISSING_VALUE when no record entered it. With no candidate
// at all, nothing is run and both are MISSING_VALUE.
std::pair<double, double> run_whole_record(FluxDataSet& flux,
                                           const std::vector<std::vector<double>>& candidates,
                                           const std::vector<double>& objective_values,
                                           const ModelConfiguration& config);

}  // namespace fluxcanopy
