// The drivers of the vector lanes (c3_lanes): they gather a batch's leaves
// or records, run the lanes, and finish each leaf or record as the scalar
// path does.
#include <algorithm>

#include "physiology/c3_lanes.h"
#include "physiology/canopy_runs.h"
#include "physiology/window_leaves.h"

namespace fluxcanopy::window {

namespace {

// Points a batch's per-record air and conductance terms (Ca, gbc and the
// transpiration terms) at entries [first, ...) of the stage's columns.
template <class Batch>
void bind_air_terms(Batch& batch, const TermColumns& col, std::size_t first) {
  const auto at = [first](const std::vector<double>& column) { return column.data() + first; };
  batch.Ca = at(col.Ca);
  batch.gbc = at(col.gbc);
  batch.inv_ga_m = at(col.inv_ga_m);
  batch.rho_m = at(col.rho_m);
  batch.dw = at(col.dw);
  batch.rho = at(col.rho);
}

// The per-leaf arrays of a batch of lanes that an evaluation fills and
// reads: the parameters' rates (Vcmax, J, Rd), the stomatal parameters and
// humidity factor, and the lanes' results.
template <std::size_t kSize>
struct LaneLeaves {
  double Vcmax[kSize], J[kSize], Rd[kSize], f_h[kSize], m[kSize], b[kSize];
  double A[kSize], gs[kSize], Ci[kSize], gross[kSize];
  unsigned char converged[kSize];

  // Points `batch` at these arrays (f_h too) and sets the solve's constants.
  void bind(C3FixedPointBatch& batch, StomatalModel stomatal_model) {
    batch.Vcmax = Vcmax;
    batch.J = J;
    batch.Rd = Rd;
    batch.f_h = f_h;
    batch.m = m;
    batch.b = b;
    batch.stomatal_model = stomatal_model;
    batch.max_passes = kMaxFixedPointPasses;
    batch.first_previous = MISSING_VALUE;
    batch.missing = MISSING_VALUE;
    batch.A = A;
    batch.gs = gs;
    batch.Ci = Ci;
    batch.converged = converged;
    batch.gross = gross;
  }

  // Leaf k of record t as finish_c3_leaf gives it, with its parameters lp
  // and humidity factor f: a converged leaf from the lanes' results, else
  // the analytical solution.
  LeafSolution solution(std::size_t k, const RecordTerms& t, const LeafParameters& lp, double f,
                        StomatalModel stomatal_model) const {
    if (converged[k] != 0) {
      LeafSolution s;
      s.A = gross[k];
      s.gs = gs[k];
      s.Ci = Ci[k];
      return s;
    }
    C3Leaf x;
    x.t = &t;
    x.lp = lp;
    x.f_h = f;
    x.stomatal_model = stomatal_model;
    x.rates = {Vcmax[k], Rd[k], 0.0, J[k]};
    x.x = {Ci[k], Ci[k], A[k], gs[k]};
    x.converged = false;
    x.active = false;
    return finish_c3_leaf(x);
  }
};

// LaneLeaves whose leaves come from several records each (or several per
// record): each leaf's record terms gathered into arrays of their own, and
// its parameters kept for its finish.
template <std::size_t kSize>
struct GatheredLeaves : LaneLeaves<kSize> {
  double P[kSize], Gamma_star[kSize], two_Gamma_star[kSize], Km[kSize];
  double Ca[kSize], gbc[kSize], Gamma_ppm[kSize];
  LeafParameters parameters[kSize];

  void bind(C3FixedPointBatch& batch, StomatalModel stomatal_model) {
    LaneLeaves<kSize>::bind(batch, stomatal_model);
    batch.P = P;
    batch.Gamma_star = Gamma_star;
    batch.two_Gamma_star = two_Gamma_star;
    batch.Km = Km;
    batch.Ca = Ca;
    batch.gbc = gbc;
    batch.Gamma_ppm = Gamma_ppm;
  }

  // Leaf k: of record t, with parameters lp, partitioned light I2 and
  // humidity factor f.
  __attribute__((always_inline)) void set(std::size_t k, const RecordTerms& t,
                                          PhotosynthesisVariant variant, const LeafParameters& lp,
                                          double I2, double f) {
    const C3Rates<double> rates = c3_rates(variant, t.leaf, lp.Vcmax25, lp.Jmax25, I2);
    P[k] = t.P;
    Gamma_star[k] = t.leaf.Gamma_star;
    two_Gamma_star[k] = t.leaf.two_Gamma_star;
    Km[k] = t.leaf.Km;
    this->Vcmax[k] = rates.Vcmax;
    this->J[k] = rates.J;
    this->Rd[k] = rates.Rd;
    Ca[k] = t.Ca;
    gbc[k] = t.gbc;
    this->f_h[k] = f;
    Gamma_ppm[k] = t.Gamma_ppm_leaf;
    this->m[k] = lp.m;
    this->b[k] = lp.b;
    parameters[k] = lp;
  }

  // Leaf k of record t as finish_c3_leaf gives it.
  LeafSolution solution(std::size_t k, const RecordTerms& t, StomatalModel stomatal_model) const {
    return LaneLeaves<kSize>::solution(k, t, parameters[k], this->f_h[k], stomatal_model);
  }
};

}  // namespace

// C3 big leaves whose light is fixed, records [begin, end) of the
// assimilation list: in vector lanes where the processor has them, else two
// records side by side.
void evaluate_big_leaf_pairs(const Evaluation& e, std::size_t begin, std::size_t end,
                             ModelOutput& output) {
  const WindowTerms& w = e.w;
  const Candidate& c = e.c;
  const LeafParameters lp{c.Vcmax25, c.Jmax25, c.b, c.m};
  const auto put = [&](const RecordTerms& t, const LeafSolution& s) {
    output.assimilation[t.index] = finite_or_missing(s.A);
    output.transpiration[t.index] = finite_or_missing(leaf_transpiration(t, s));
  };
  const auto write = [&](const RecordTerms& t, const C3Leaf& leaf) {
    put(t, finish_c3_leaf(leaf));
  };
  const auto start = [&](const RecordTerms& t) {
    return start_c3_leaf(t, e.variant, t.light[0], lp, humidity_factor_of(t, c), c.stomatal_model);
  };
  if (c3_lanes_available()) {
    // Batches of leaves: their rates one by one, their fixed points and
    // results in the lanes; a leaf that did not converge is finished here
    // (the analytical solution).
    constexpr std::size_t kBatch = 128;
    const TermColumns& col = w.assimilation_columns;
    LaneLeaves<kBatch> leaves;
    double model_A[kBatch], model_E[kBatch];
    std::fill(leaves.m, leaves.m + kBatch, lp.m);
    std::fill(leaves.b, leaves.b + kBatch, lp.b);
    C3FixedPointBatch batch;
    leaves.bind(batch, c.stomatal_model);
    batch.model_A = model_A;
    batch.model_E = model_E;
    for (std::size_t first = begin; first < end; first += kBatch) {
      batch.count = std::min(kBatch, end - first);
      const auto at = [first](const std::vector<double>& column) { return column.data() + first; };
      batch.P = at(col.P);
      batch.Gamma_star = at(col.Gamma_star);
      batch.two_Gamma_star = at(col.two_Gamma_star);
      batch.Km = at(col.Km);
      bind_air_terms(batch, col, first);
      batch.f_h = c.fixed_humidity_factor ? at(col.f_h) : leaves.f_h;
      batch.Gamma_ppm = at(col.Gamma_ppm_leaf);
      // The parameters' rates at each record's leaf temperature.
      for (std::size_t k = 0; k < batch.count; ++k) {
        const RecordTerms& t = w.terms[w.assimilation[first + k]];
        const C3Rates<double> r = c3_rates(e.variant, t.leaf, lp.Vcmax25, lp.Jmax25, t.light[0]);
        if (!c.fixed_humidity_factor) leaves.f_h[k] = humidity_factor_of(t, c);
        leaves.Vcmax[k] = r.Vcmax;
        leaves.J[k] = r.J;
        leaves.Rd[k] = r.Rd;
      }
      c3_fixed_points_lanes(batch);
      for (std::size_t k = 0; k < batch.count; ++k) {
        const RecordTerms& t = w.terms[w.assimilation[first + k]];
        if (leaves.converged[k] != 0) {
          output.assimilation[t.index] = model_A[k];
          output.transpiration[t.index] = model_E[k];
          continue;
        }
        put(t, leaves.solution(k, t, lp, batch.f_h[k], c.stomatal_model));
      }
    }
    return;
  }
  std::size_t k = begin;
  for (; k + 1 < end; k += 2) {
    const RecordTerms& tx = w.terms[w.assimilation[k]];
    const RecordTerms& ty = w.terms[w.assimilation[k + 1]];
    C3Leaf x = start(tx);
    C3Leaf y = start(ty);
    run_c3_pair(x, y);
    write(tx, x);
    write(ty, y);
  }
  if (k < end) {
    const RecordTerms& t = w.terms[w.assimilation[k]];
    C3Leaf x = start(t);
    while (x.active) c3_pass(x);
    write(t, x);
  }
}

// C3 two-leaf records whose light is fixed (no clumping optimisation),
// records [begin, end) of the assimilation list, on a processor with the
// lanes: the sunlit and shaded leaves' fixed points in the lanes, each
// record then finished as two_leaf does.
void evaluate_two_leaf_lanes(const Evaluation& e, std::size_t begin, std::size_t end,
                             ModelOutput& output) {
  const WindowTerms& w = e.w;
  const Candidate& c = e.c;
  constexpr std::size_t kRecords = 64;
  constexpr std::size_t kLeaves = 2 * kRecords;  // sunlit, shaded, sunlit, ...
  GatheredLeaves<kLeaves> leaves;
  C3FixedPointBatch batch;
  leaves.bind(batch, c.stomatal_model);
  for (std::size_t first = begin; first < end; first += kRecords) {
    const std::size_t records = std::min(kRecords, end - first);
    batch.count = 2 * records;
    for (std::size_t r = 0; r < records; ++r) {
      const RecordTerms& t = w.terms[w.assimilation[first + r]];
      const double f = humidity_factor_of(t, c);
      const double w_sun = t.w_sun;
      const double w_shade = 1.0 - w_sun;
      leaves.set(2 * r, t, e.variant, {w_sun * c.Vcmax25, w_sun * c.Jmax25, w_sun * c.b, c.m},
                 t.light[0], f);
      leaves.set(2 * r + 1, t, e.variant,
                 {w_shade * c.Vcmax25, w_shade * c.Jmax25, w_shade * c.b, c.m}, t.light[1], f);
    }
    c3_fixed_points_lanes(batch);
    for (std::size_t r = 0; r < records; ++r) {
      const RecordTerms& t = w.terms[w.assimilation[first + r]];
      CanopyResult result;
      const LeafSolution sun = leaves.solution(2 * r, t, c.stomatal_model);
      if (is_missing(sun.A)) {
        result = {sun.A, leaf_transpiration(t, sun)};
      } else {
        const LeafSolution shade = leaves.solution(2 * r + 1, t, c.stomatal_model);
        if (is_missing(shade.A)) {
          result = {shade.A, leaf_transpiration(t, shade)};
        } else {
          const double A_canopy = sun.A + shade.A;
          result = {A_canopy, canopy_transpiration(t, c, A_canopy, leaves.f_h[2 * r])};
        }
      }
      output.assimilation[t.index] = finite_or_missing(result.A);
      output.transpiration[t.index] = finite_or_missing(result.transpiration);
    }
  }
}

namespace {

// The leaves of a batch of multi-layer records in the lanes: every layer's
// leaf (or its sunlit and shaded leaves) of each record, records in order
// and each record's leaves in layer order.
struct LayerLeafBatch {
  static constexpr std::size_t kLeaves = 128;
  static constexpr std::size_t kRecords = 64;
  struct Record {
    const RecordTerms* t;
    std::size_t first, count;  // its leaves
    double f_h;                // humidity factor (--)
  };
  GatheredLeaves<kLeaves> leaves;
  double area[kLeaves];  // the leaf area its A is weighted with (m2 m-2)
  Record records[kRecords];
  std::size_t leaf_count = 0, record_count = 0;
  C3FixedPointBatch batch;

  explicit LayerLeafBatch(StomatalModel stomatal_model) { leaves.bind(batch, stomatal_model); }

  bool fits(std::size_t count) const {
    return record_count < kRecords && leaf_count + count <= kLeaves;
  }

  // A leaf of record t with parameters lp, partitioned light I2, humidity
  // factor f and leaf area `leaf_area`.
  void add_leaf(const Evaluation& e, const RecordTerms& t, const LeafParameters& lp, double I2,
                double f, double leaf_area) {
    leaves.set(leaf_count, t, e.variant, lp, I2, f);
    area[leaf_count++] = leaf_area;
  }

  // Record t's leaves from its profile, as multilayer lays them out.
  void add_record(const Evaluation& e, const RecordTerms& t, LayerProfile& profile,
                  bool sun_and_shade) {
    const double f = humidity_factor_of(t, e.c);
    records[record_count++] = {&t, leaf_count, 0, f};
    for (int i = 0; i < profile.layer_count(); ++i) {
      const LayerLight layer = profile.layer(i);
      const LeafParameters lp = layer_parameters(e.c, layer.capacity);
      if (!sun_and_shade) {
        add_leaf(e, t, lp, partitioned_light(e.variant, t.leaf, layer.absorbed), f,
                 layer.leaf_area);
        continue;
      }
      const double sunlit_area = layer.sunlit_fraction * layer.leaf_area;
      const double shaded_area = (1.0 - layer.sunlit_fraction) * layer.leaf_area;
      add_leaf(e, t, lp, partitioned_light(e.variant, t.leaf, layer.sunlit), f, sunlit_area);
      add_leaf(e, t, lp, partitioned_light(e.variant, t.leaf, layer.shaded), f, shaded_area);
    }
    records[record_count - 1].count = leaf_count - records[record_count - 1].first;
  }

  // Record r's canopy from its solved leaves in order: the first leaf
  // without a solution ends it with its result, negative A counts as 0.
  CanopyResult finish(const Candidate& c, const Record& r) const {
    const RecordTerms& t = *r.t;
    double sum_A = 0.0;
    for (std::size_t k = r.first; k < r.first + r.count; ++k) {
      const LeafSolution s = leaves.solution(k, t, c.stomatal_model);
      if (is_missing(s.A)) return {s.A, leaf_transpiration(t, s)};
      sum_A += area[k] * (s.A < 0.0 ? 0.0 : s.A);
    }
    return {sum_A, canopy_transpiration(t, c, sum_A, r.f_h)};
  }

  // Solves the batch's leaves in the lanes, finishes its records into
  // `output` and empties it.
  void run(const Candidate& c, ModelOutput& output) {
    batch.count = leaf_count;
    if (leaf_count > 0) c3_fixed_points_lanes(batch);
    for (std::size_t r = 0; r < record_count; ++r) {
      const CanopyResult result = finish(c, records[r]);
      output.assimilation[records[r].t->index] = finite_or_missing(result.A);
      output.transpiration[records[r].t->index] = finite_or_missing(result.transpiration);
    }
    leaf_count = 0;
    record_count = 0;
  }
};

}  // namespace

// C3 multi-layer records of a candidate that is not rejected, records
// [begin, end) of the assimilation list, on a processor with the lanes:
// the leaves of a batch of records in the lanes, each record then finished
// as multilayer does; a record with more leaves than a batch holds is
// solved by multilayer itself.
void evaluate_multilayer_lanes(const Evaluation& e, std::size_t begin, std::size_t end,
                               ModelOutput& output) {
  const WindowTerms& w = e.w;
  const bool sun_and_shade = w.config.canopy_structure == Canopy::kSunShadeLayers;
  const std::size_t leaves_per_layer = sun_and_shade ? 2 : 1;
  LayerBoundaryTable shared(e.prototype, e.Kn_layers);
  LayerLeafBatch batch(e.c.stomatal_model);
  for (std::size_t k = begin; k < end; ++k) {
    const RecordTerms& t = w.terms[w.assimilation[k]];
    if (t.radiation_missing) {
      output.assimilation[t.index] = MISSING_VALUE;
      output.transpiration[t.index] = MISSING_VALUE;
      continue;
    }
    const CanopyRecord& r = w.records[static_cast<std::size_t>(t.record)];
    const auto count =
        static_cast<std::size_t>(LayerProfile::count(r.L_t, w.config.layer_thickness));
    if (leaves_per_layer * count > LayerLeafBatch::kLeaves) {
      const CanopyResult result = multilayer(e, t, shared);
      output.assimilation[t.index] = finite_or_missing(result.A);
      output.transpiration[t.index] = finite_or_missing(result.transpiration);
      continue;
    }
    if (!batch.fits(leaves_per_layer * count)) batch.run(e.c, output);
    LayerProfile profile = layer_profile(e, r, shared);
    batch.add_record(e, t, profile, sun_and_shade);
  }
  batch.run(e.c, output);
}

void evaluate_transpiration_lanes(const WindowTerms& w, const Candidate& c,
                                  PhotosynthesisVariant variant, std::size_t begin, std::size_t end,
                                  ModelOutput& output) {
  // Batches of records in the lanes; a record whose sign test could not
  // decide is computed here.
  constexpr std::size_t kBatch = 128;
  const TermColumns& col = w.transpiration_columns;
  double f_h[kBatch], Vcmax[kBatch], Rd[kBatch], J[kBatch], E[kBatch];
  unsigned char undecided[kBatch];
  C3TranspirationBatch batch;
  batch.Vcmax = Vcmax;
  batch.Rd = Rd;
  batch.J = J;
  batch.m = c.m;
  batch.b = c.b;
  batch.stomatal_model = c.stomatal_model;
  batch.min_rate = kMinRejectionRate;
  batch.rejected_value = kRejectedTranspiration;
  batch.missing = MISSING_VALUE;
  batch.E = E;
  batch.undecided = undecided;
  for (std::size_t first = begin; first < end; first += kBatch) {
    batch.count = std::min(kBatch, end - first);
    const auto at = [first](const std::vector<double>& column) { return column.data() + first; };
    batch.A_obs = at(col.A_obs);
    batch.Cs_obs = at(col.Cs_obs);
    batch.f_h = c.fixed_humidity_factor ? at(col.f_h) : f_h;
    batch.Gamma_ppm = at(col.Gamma_ppm);
    bind_air_terms(batch, col, first);
    batch.Kp_rubisco = at(col.Kp_rubisco);
    batch.eK_rubisco = at(col.eK_rubisco);
    batch.Kp_electron = at(col.Kp_electron);
    batch.eK_electron = at(col.eK_electron);
    batch.Gp = at(col.Gp);
    batch.Gp_Ca_minus_1 = at(col.Gp_Ca_minus_1);
    batch.CaCa_gbc = at(col.CaCa_gbc);
    // The parameters' rates at each record's leaf temperature.
    for (std::size_t k = 0; k < batch.count; ++k) {
      const RecordTerms& t = w.terms[w.transpiration[first + k]];
      const C3Rates<double> r = c3_rates(variant, t.leaf, c.Vcmax25, c.Jmax25, t.light_apar);
      if (!c.fixed_humidity_factor) f_h[k] = humidity_factor_of(t, c);
      Vcmax[k] = r.Vcmax;
      Rd[k] = r.Rd;
      J[k] = r.J;
    }
    c3_transpiration_lanes(batch);
    for (std::size_t k = 0; k < batch.count; ++k) {
      const RecordTerms& t = w.terms[w.transpiration[first + k]];
      output.transpiration[t.index] =
          undecided[k] != 0 ? transpiration_record(t, c, variant, true) : E[k];
    }
  }
}

}  // namespace fluxcanopy::window
