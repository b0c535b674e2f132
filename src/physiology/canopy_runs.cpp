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
  return (1.0 - std::exp(-Kn)) * LAI / Kn;
}

// Transpiration as latent heat (W m-2) from E (mg m-2 s-1) at Ta (degree C).
double latent_heat_flux(double Ta, double E) {
  if (is_missing(E) || is_missing(Ta)) return MISSING_VALUE;
  return finite_or_missing(air::latent_heat(Ta) * E / 1e6);
}

// The parameters of a day are usable: five entries or more with Vcmax25,
// the Jmax ratio, m and b present.
bool usable_parameters(const std::vector<double>* p) {
  return p != nullptr && p->size() >= 5 && !is_missing((*p)[0]) && !is_missing((*p)[1]) &&
         !is_missing((*p)[3]) && !is_missing((*p)[4]);
}

// Record inputs of the per-day and whole-record runs; false when the record
// cannot be evaluated.
bool record_inputs(const FluxDataSet& f, std::size_t i, const ModelConfiguration& config,
                   CanopyRecord& r) {
  r.Ca = f.Ca[i];
  r.APAR = f.APAR[i];
  r.Ta = f.Ta[i];
  r.TL = f.Ts[i];
  if (is_missing(r.TL) && config.Filling == 1) r.TL = f.Ta[i];
  r.q = f.q[i];
  r.qsat_Ts = f.qsat_Ts[i];
  r.Pa = f.Pa[i];
  r.gc = f.gc[i];
  r.ga = config.UseKB_inverse != 0 ? f.ga_h[i] : f.ga[i];
  r.T_growth = f.T_growth[i];
  r.F_L = big_leaf_factor(config.Kn, f.LAI[i]);
  r.L_t = (is_missing(f.LAI_sun[i]) || is_missing(f.LAI_shade[i])) ? MISSING_VALUE
                                                                   : f.LAI_sun[i] + f.LAI_shade[i];
  r.PPFD_sun = f.PPFD_sun[i];
  r.PPFD_shade = f.PPFD_shade[i];
  r.Weight_sun = f.Weight_sun[i];
  r.PPFD_direct = f.PPFD_direct[i];
  r.PPFD_diffuse = f.PPFD_diffuse[i];
  r.kb = f.kb[i];
  r.kb_prime = f.kb_prime[i];
  r.rho_cb = f.rho_cb[i];
  r.rho_cd = f.rho_cd[i];
  return !is_missing(r.Ca) && !is_missing(r.APAR) && !is_missing(r.TL) && !is_missing(r.q) &&
         !is_missing(r.qsat_Ts) && !is_missing(r.Pa) && !is_missing(r.gc) && !is_missing(r.ga);
}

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

void mark_day_outputs_missing(FluxDataSet& f, std::size_t i, bool energy_balance) {
  f.Ci[i] = MISSING_VALUE;
  f.gsc[i] = MISSING_VALUE;
  f.Vcmax[i] = MISSING_VALUE;
  f.Jmax[i] = MISSING_VALUE;
  f.Photosynthesis[i] = MISSING_VALUE;
  f.A_sun[i] = MISSING_VALUE;
  f.A_shade[i] = MISSING_VALUE;
  f.Transpiration[i] = MISSING_VALUE;
  f.A_gs[i] = MISSING_VALUE;
  f.A_ga_gs[i] = MISSING_VALUE;
  f.A_ga_gs_ts[i] = MISSING_VALUE;
  f.Av[i] = MISSING_VALUE;
  f.Aj[i] = MISSING_VALUE;
  if (energy_balance) f.Ts[i] = MISSING_VALUE;
}

void resize_output(ModelOutput& output, std::size_t n) {
  output.assimilation.resize(n);
  output.transpiration.resize(n);
}

}  // namespace

bool canopy_result_accepted(double A, double Rd, double Ci, double Ca) {
  return A > -std::fabs(Rd) && Ci < kMaxForwardCiRatio * Ca;
}

std::vector<double>& ModelInput::series(int k) {
  std::vector<double>* all[kSeriesCount] = {
      &Ca,      &APAR,      &Ta,         &Ts,           &D0,  &q,           &qsat_Ts,
      &Pa,      &gc,        &ga,         &T_growth,     &F_L, &PPFD_sun,    &PPFD_shade,
      &LAI_sun, &LAI_shade, &Weight_sun, &Weight_shade, &GPP, &PPFD_direct, &PPFD_diffuse,
      &kb,      &kb_prime,  &rho_cb,     &rho_cd};
  return *all[k];
}

const std::vector<double>& ModelInput::series(int k) const {
  return const_cast<ModelInput*>(this)->series(k);
}

void ModelInput::clear() {
  for (int k = 0; k < kSeriesCount; ++k) series(k).clear();
  terms.built = false;
}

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

void gather_model_input(ModelInput& input, const FluxDataSet& flux, std::size_t begin,
                        std::size_t end, const ModelConfiguration& config) {
  input.clear();
  for (std::size_t r = begin; r < end; ++r) append_model_input(input, flux, r, config);
  prepare_window_terms(input, config, input.terms);
}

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
  const bool energy_balance = config.forward_mode >= 2;
  const std::size_t per_day = static_cast<std::size_t>(config.RunPerDay);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t day = i / per_day;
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
      const double TL = run_big_leaf_energy_balance(model, r, flux.Rn[i], flux.G[i], lambda);
      flux.Ts[i] = finite_or_missing(TL);
    } else {
      run_structure(model, r);
    }
    flux.Ci[i] = finite_or_missing(model.results.Ci);
    flux.A_sun[i] = finite_or_missing(model.results.A_sun);
    flux.A_shade[i] = finite_or_missing(model.results.A_shade);
    flux.gsc[i] = finite_or_missing(model.results.gsc);
    flux.Vcmax[i] = finite_or_missing(model.results.Vcmax);
    flux.Jmax[i] = finite_or_missing(model.results.Jmax);
    flux.Av[i] = finite_or_missing(model.results.Av);
    flux.Aj[i] = finite_or_missing(model.results.Aj);
    if (canopy_result_accepted(model.results.A, model.results.Rd, model.results.Ci, r.Ca)) {
      flux.Photosynthesis[i] = finite_or_missing(model.results.A);
      flux.A_gs[i] = finite_or_missing(model.results.A_gs);
      flux.A_ga_gs[i] = finite_or_missing(model.results.A_ga_gs);
      flux.A_ga_gs_ts[i] = finite_or_missing(model.results.A_ga_gs_ts);
    } else {
      flux.Photosynthesis[i] = MISSING_VALUE;
      flux.A_gs[i] = MISSING_VALUE;
      flux.A_ga_gs[i] = MISSING_VALUE;
      flux.A_ga_gs_ts[i] = MISSING_VALUE;
      flux.Ci[i] = MISSING_VALUE;
    }
    flux.Transpiration[i] = latent_heat_flux(r.Ta, model.results.transpiration);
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
      flux.period_1[i] = MISSING_VALUE;
      flux.period_2[i] = MISSING_VALUE;
      flux.period_3[i] = MISSING_VALUE;
      flux.period_4[i] = MISSING_VALUE;
      flux.period_5[i] = MISSING_VALUE;
      flux.period_6[i] = MISSING_VALUE;
      continue;
    }
    CanopyModel model(MISSING_VALUE, config);
    model.parameters.assign_parameters(parameters);
    run_structure(model, r);
    flux.period_1[i] = finite_or_missing(model.results.Ci);
    flux.period_2[i] = finite_or_missing(model.results.gsc);
    flux.period_3[i] = finite_or_missing(model.results.Vcmax);
    flux.period_4[i] = finite_or_missing(model.results.Jmax);
    flux.period_5[i] = finite_or_missing(model.results.A);
    flux.period_6[i] = latent_heat_flux(r.Ta, model.results.transpiration);

    if (model.results.A > -std::fabs(model.results.Rd) &&
        kMaxForwardCiRatio * r.Ca > model.results.Ci && !is_missing(flux.GPP[i])) {
      const double e = model.results.A - flux.GPP[i];
      if (std::isfinite(e)) {
        sum_gpp += e * e;
        ++count_gpp;
      }
    }
    if (model.results.transpiration > kRejectedTranspiration && !is_missing(flux.LE[i]) &&
        !is_missing(flux.Ec[i]) && !is_missing(r.Ta)) {
      const double e = air::latent_heat(r.Ta) * (model.results.transpiration - flux.Ec[i]) / 1e6;
      if (std::isfinite(e)) {
        sum_le += e * e;
        ++count_le;
      }
    }
  }
  const double rmse_gpp = count_gpp == 0 ? MISSING_VALUE : std::sqrt(sum_gpp / count_gpp);
  const double rmse_le = count_le == 0 ? MISSING_VALUE : std::sqrt(sum_le / count_le);
  return {rmse_gpp, rmse_le};
}

}  // namespace fluxcanopy
