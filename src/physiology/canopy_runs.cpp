/*
 * Feeds half-hourly flux records through the canopy models and writes the results back as columns,
 * in two forward runs: one with a parameter set per day, one with a single set for the whole
 * record. Both take each record through the same input step, run a fresh model, then copy its
 * results out through tables that pair a column with a result. Records that cannot be evaluated
 * get missing values in the output columns. A second path serves the inversion: records are
 * gathered into parallel series, terms are prepared from them, and assimilation or transpiration
 * is evaluated for a trial parameter set.
 */
#include "physiology/canopy_runs.h"

#include <cmath>

#include "core/air_properties.h"
#include "core/missing_value.h"
#include "physiology/canopy_models.h"
#include "physiology/leaf_photosynthesis.h"
#include "physiology/leaf_solver.h"

namespace fluxcanopy {

namespace {

// Big-leaf factor (1 - exp(-Kn)) LAI / Kn; LAI itself at Kn = 0 (the limit).
double big_leaf_factor(double Kn, double LAI) {
  if (Kn == 0.0) return LAI;
  // With Kn = 0.2 and LAI = 3 this is 0.18127 * 3 / 0.2 = 2.72, a little below the LAI because
  // capacity declines with depth.
  return (1.0 - std::exp(-Kn)) * LAI / Kn;
}

// Transpiration as latent heat (W m-2) from E (mg m-2 s-1) at Ta (degree C).
double latent_heat_flux(double Ta, double E) {
  if (is_missing(E) || is_missing(Ta)) return MISSING_VALUE;
  // The 1e6 turns mg into kg: 2.45e6 J kg-1 times 100 mg m-2 s-1 gives 245 W m-2.
  return finite_or_missing(air::latent_heat(Ta) * E / 1e6);
}

// The parameters of a day are usable: five entries or more with Vcmax25,
// the Jmax ratio, m and b present.
bool usable_parameters(const std::vector<double>* p) {
  // The null and size tests come first because the indexing after them relies on both. Entry 2 is
  // not tested, so a missing value there does not reject the day.
  return p != nullptr && p->size() >= 5 && !is_missing((*p)[0]) && !is_missing((*p)[1]) &&
         !is_missing((*p)[3]) && !is_missing((*p)[4]);
}

// Record inputs of the per-day and whole-record runs (ga by UseKB_inverse,
// the big-leaf factor from LAI, Ta for a missing Ts when Filling is 1);
// false when the record cannot be evaluated.
bool record_inputs(const FluxDataSet& f, std::size_t i, const ModelConfiguration& config,
                   CanopyRecord& r) {
  r = canopy_record(f, i, config.UseKB_inverse != 0 ? f.ga_h[i] : f.ga[i],
                    big_leaf_factor(config.Kn, f.LAI[i]));
  // Filling has to precede the test below: with Filling at 1, a record without Ts is then rejected
  // for its temperature only when Ta is missing too.
  if (is_missing(r.TL) && config.Filling == 1) r.TL = f.Ta[i];
  // Ta itself is not required when Ts is present; such a record still runs, and only its latent
  // heat comes out missing.
  return !is_missing(r.Ca) && !is_missing(r.APAR) && !is_missing(r.TL) && !is_missing(r.q) &&
         !is_missing(r.qsat_Ts) && !is_missing(r.Pa) && !is_missing(r.gc) && !is_missing(r.ga);
}

// Both multi-layer variants share the default branch, so a structure added to the enumeration runs
// as multi-layer until it gets its own case.
void run_structure(CanopyModel& model, const CanopyRecord& r) {
  switch (model.parameters.config.canopy_structure) {
    case Canopy::kBigLeaf:
      run_big_leaf(model, r);
      break;
    case Canopy::kTwoLeaf:
      run_two_leaf(model, r);
      break;
    default:
      run_multilayer(model, r);
      break;
  }
}

// An output column and the model result it holds.
struct ResultColumn {
  // Pointers to members, so one table entry serves any data set and any model result, and writing
  // and blanking loop over the same list.
  Column FluxDataSet::*column;
  double CanopyResults::*result;
};

// The per-day run's columns: those written whatever the result, and those
// written only for an accepted result (canopy_result_accepted).
constexpr ResultColumn kDayResults[] = {
    {&FluxDataSet::Ci, &CanopyResults::Ci},           {&FluxDataSet::A_sun, &CanopyResults::A_sun},
    {&FluxDataSet::A_shade, &CanopyResults::A_shade}, {&FluxDataSet::gsc, &CanopyResults::gsc},
    {&FluxDataSet::Vcmax, &CanopyResults::Vcmax},     {&FluxDataSet::Jmax, &CanopyResults::Jmax},
    {&FluxDataSet::Av, &CanopyResults::Av},           {&FluxDataSet::Aj, &CanopyResults::Aj}};
constexpr ResultColumn kDayAcceptedResults[] = {
    {&FluxDataSet::Photosynthesis, &CanopyResults::A},
    {&FluxDataSet::A_gs, &CanopyResults::A_gs},
    {&FluxDataSet::A_ga_gs, &CanopyResults::A_ga_gs},
    {&FluxDataSet::A_ga_gs_ts, &CanopyResults::A_ga_gs_ts}};
// The whole-record run's working columns (period_6 holds the latent heat).
constexpr ResultColumn kWholeRecordResults[] = {{&FluxDataSet::period_1, &CanopyResults::Ci},
                                                {&FluxDataSet::period_2, &CanopyResults::gsc},
                                                {&FluxDataSet::period_3, &CanopyResults::Vcmax},
                                                {&FluxDataSet::period_4, &CanopyResults::Jmax},
                                                {&FluxDataSet::period_5, &CanopyResults::A}};

// Writes the results into record i of the columns (MISSING_VALUE where a
// result is not finite).
template <std::size_t kCount>
void write_results(FluxDataSet& f, std::size_t i, const ResultColumn (&columns)[kCount],
                   const CanopyResults& results) {
  for (const ResultColumn& c : columns) (f.*c.column)[i] = finite_or_missing(results.*c.result);
}

// Takes the same tables as write_results, so a skipped record blanks exactly the columns a
// successful one would fill and no earlier value survives.
template <std::size_t kCount>
void mark_missing(FluxDataSet& f, std::size_t i, const ResultColumn (&columns)[kCount]) {
  for (const ResultColumn& c : columns) (f.*c.column)[i] = MISSING_VALUE;
}

// Has to cover every column the per-day run writes for a valid record. Ts is blanked only with the
// energy balance, where it is an output; otherwise it is an input and must be kept.
void mark_day_outputs_missing(FluxDataSet& f, std::size_t i, bool energy_balance) {
  mark_missing(f, i, kDayResults);
  mark_missing(f, i, kDayAcceptedResults);
  f.Transpiration[i] = MISSING_VALUE;
  if (energy_balance) f.Ts[i] = MISSING_VALUE;
}

void resize_output(ModelOutput& output, std::size_t n) {
  output.assimilation.resize(n);
  output.transpiration.resize(n);
}

}  // namespace

// Both comparisons are strict, and a NaN in any operand rejects the result. With Rd = 1.5, A =
// -1.0 passes the first test and A = -1.5 fails it; the sign of Rd does not matter.
bool canopy_result_accepted(double A, double Rd, double Ci, double Ca) {
  return A > -std::fabs(Rd) && Ci < kMaxForwardCiRatio * Ca;
}

// Gives the series a fixed numbering so that they can be handled in a loop. k must lie in 0 to
// kSeriesCount - 1, as nothing checks it. A new series needs an entry here and a larger
// kSeriesCount, or clear() would leave its old values behind.
std::vector<double>& ModelInput::series(int k) {
  std::vector<double>* all[kSeriesCount] = {
      &Ca,      &APAR,      &Ta,         &Ts,           &D0,  &q,           &qsat_Ts,
      &Pa,      &gc,        &ga,         &T_growth,     &F_L, &PPFD_sun,    &PPFD_shade,
      &LAI_sun, &LAI_shade, &Weight_sun, &Weight_shade, &GPP, &PPFD_direct, &PPFD_diffuse,
      &kb,      &kb_prime,  &rho_cb,     &rho_cd};
  return *all[k];
}

const std::vector<double>& ModelInput::series(int k) const {
  // The cast only reuses the list above; that overload modifies nothing, and the result is handed
  // on as const.
  return const_cast<ModelInput*>(this)->series(k);
}

void ModelInput::clear() {
  for (int k = 0; k < kSeriesCount; ++k) series(k).clear();
  // The prepared terms derive from the series and are stale once these are emptied.
  terms.built = false;
}

// Pushes one value onto every series, which keeps them equally long and index k the same record in
// all of them. Missing values are copied as they are, since dropping one would shift that series
// against the others.
void append_model_input(ModelInput& in, const FluxDataSet& f, std::size_t r,
                        const ModelConfiguration& config) {
  in.terms.built = false;
  in.Ca.push_back(f.Ca[r]);
  in.APAR.push_back(f.APAR[r]);
  in.Ta.push_back(f.Ta[r]);
  in.Ts.push_back(f.Ts[r]);
  in.D0.push_back(f.D0[r]);
  in.q.push_back(f.q[r]);
  in.qsat_Ts.push_back(f.qsat_Ts[r]);
  in.Pa.push_back(f.Pa[r]);
  in.gc.push_back(f.gc[r]);
  in.ga.push_back(config.UseKB_inverse != 0 ? f.ga_h[r] : f.ga[r]);
  in.T_growth.push_back(f.T_growth[r]);
  // No missing-value test on LAI, as the inversion expects.
  in.F_L.push_back(config.Kn == 0.0 ? f.LAI[r]
                                    : f.LAI[r] * (1.0 - std::exp(-config.Kn)) / config.Kn);
  in.PPFD_sun.push_back(f.PPFD_sun[r]);
  in.PPFD_shade.push_back(f.PPFD_shade[r]);
  in.LAI_sun.push_back(f.LAI_sun[r]);
  in.LAI_shade.push_back(f.LAI_shade[r]);
  in.Weight_sun.push_back(f.Weight_sun[r]);
  in.Weight_shade.push_back(f.Weight_shade[r]);
  in.GPP.push_back(f.GPP[r]);
  in.PPFD_direct.push_back(f.PPFD_direct[r]);
  in.PPFD_diffuse.push_back(f.PPFD_diffuse[r]);
  in.kb.push_back(f.kb[r]);
  in.kb_prime.push_back(f.kb_prime[r]);
  in.rho_cb.push_back(f.rho_cb[r]);
  in.rho_cd.push_back(f.rho_cd[r]);
}

// Covers records begin up to but not including end, which must not exceed the data set's size. The
// terms are prepared once, after the loop, because each append marks them as not built.
void gather_model_input(ModelInput& input, const FluxDataSet& flux, std::size_t begin,
                        std::size_t end, const ModelConfiguration& config) {
  input.clear();
  for (std::size_t r = begin; r < end; ++r) append_model_input(input, flux, r, config);
  prepare_window_terms(input, config, input.terms);
}

// Prepares its own terms on each call instead of using in.terms, so it also works on an input
// whose terms were never built, at the cost of repeating that work.
void assimilation_objective_model(const std::vector<double>& parameters, const ModelInput& in,
                                  ModelOutput& output, const ModelConfiguration& config) {
  resize_output(output, in.size());
  WindowTerms terms;
  prepare_window_terms(in, config, terms);
  evaluate_assimilation(parameters, terms, output);
}

void stomatal_objective_model(const std::vector<double>& parameters, const ModelInput& in,
                              ModelOutput& output, const ModelConfiguration& config) {
  resize_output(output, in.size());
  WindowTerms terms;
  prepare_window_terms(in, config, terms);
  evaluate_transpiration(parameters, terms, output);
}

void run_per_day(FluxDataSet& flux, const std::vector<std::vector<double>>& day_parameters,
                 const ModelConfiguration& config) {
  const std::size_t n = flux.size();
  // The energy balance takes precedence over canopy_structure, which is consulted only for modes
  // below 2.
  const bool energy_balance = config.forward_mode >= 2;
  const std::size_t per_day = static_cast<std::size_t>(config.RunPerDay);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t day = i / per_day;
    // With 48 records per day, record 100 belongs to day 2. Records past the last parameter set
    // get a null pointer and are marked missing.
    const std::vector<double>* p = day < day_parameters.size() ? &day_parameters[day] : nullptr;
    CanopyRecord r;
    const bool valid = record_inputs(flux, i, config, r);
    if (!valid || !usable_parameters(p)) {
      mark_day_outputs_missing(flux, i, energy_balance);
      continue;
    }
    CanopyModel model(MISSING_VALUE, config);
    model.parameters.assign_parameters(*p);
    if (energy_balance) {
      const double lambda = is_missing(r.Ta) ? MISSING_VALUE : air::latent_heat(r.Ta);
      // Ts is read as the starting temperature through r.TL and then overwritten with the solved
      // one.
      const double TL = run_big_leaf_energy_balance(model, r, flux.Rn[i], flux.G[i], lambda);
      flux.Ts[i] = finite_or_missing(TL);
    } else {
      run_structure(model, r);
    }
    const CanopyResults& results = model.results;
    write_results(flux, i, kDayResults, results);
    if (canopy_result_accepted(results.A, results.Rd, results.Ci, r.Ca)) {
      write_results(flux, i, kDayAcceptedResults, results);
    } else {
      mark_missing(flux, i, kDayAcceptedResults);
      // Ci was already written with the unconditional columns, so a rejected result has to blank
      // it separately.
      flux.Ci[i] = MISSING_VALUE;
    }
    // Written for rejected results too, since acceptance judges only A and Ci.
    flux.Transpiration[i] = latent_heat_flux(r.Ta, results.transpiration);
  }
}

std::pair<double, double> run_whole_record(FluxDataSet& flux,
                                           const std::vector<std::vector<double>>& candidates,
                                           const std::vector<double>& objective_values,
                                           const ModelConfiguration& config) {
  const std::size_t count = std::min(candidates.size(), objective_values.size());
  std::size_t best = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (objective_values[k] < NO_RESULT_VALUE) best = k;
  }
  // Returning here leaves the data set's columns untouched.
  if (candidates.empty() || candidates[best].size() < 5) return {MISSING_VALUE, MISSING_VALUE};
  const std::vector<double>& parameters = candidates[best];

  double sum_gpp = 0.0;
  double sum_le = 0.0;
  long count_gpp = 0;
  long count_le = 0;
  const std::size_t n = flux.size();
  for (std::size_t i = 0; i < n; ++i) {
    CanopyRecord r;
    if (!record_inputs(flux, i, config, r)) {
      mark_missing(flux, i, kWholeRecordResults);
      flux.period_6[i] = MISSING_VALUE;
      continue;
    }
    CanopyModel model(MISSING_VALUE, config);
    model.parameters.assign_parameters(parameters);
    run_structure(model, r);
    write_results(flux, i, kWholeRecordResults, model.results);
    flux.period_6[i] = latent_heat_flux(r.Ta, model.results.transpiration);

    // Applies the conditions of canopy_result_accepted, but only to the error sum; the working
    // columns above keep rejected results.
    if (model.results.A > -std::fabs(model.results.Rd) &&
        kMaxForwardCiRatio * r.Ca > model.results.Ci && !is_missing(flux.GPP[i])) {
      const double e = model.results.A - flux.GPP[i];
      if (std::isfinite(e)) {
        sum_gpp += e * e;
        ++count_gpp;
      }
    }
    // Counted separately from GPP, so a record may enter one error and not the other.
    if (model.results.transpiration > kRejectedTranspiration && !is_missing(flux.LE[i]) &&
        !is_missing(flux.Ec[i]) && !is_missing(r.Ta)) {
      // The latent heat turns the difference into W m-2: 2.45e6 * (60 - 50) / 1e6 = 24.5.
      const double e = air::latent_heat(r.Ta) * (model.results.transpiration - flux.Ec[i]) / 1e6;
      if (std::isfinite(e)) {
        sum_le += e * e;
        ++count_le;
      }
    }
  }
  // Without a usable record the error is missing, not 0 / 0. Errors of 3 and 4 give sqrt(25 / 2) =
  // 3.54.
  const double rmse_gpp = count_gpp == 0 ? MISSING_VALUE : std::sqrt(sum_gpp / count_gpp);
  const double rmse_le = count_le == 0 ? MISSING_VALUE : std::sqrt(sum_le / count_le);
  return {rmse_gpp, rmse_le};
}

}  // namespace fluxcanopy
