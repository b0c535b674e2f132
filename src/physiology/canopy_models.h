// Canopy models for one half-hour: big leaf, two-leaf (sunlit/shaded),
// multi-layer with one leaf class per layer (".multi.b") or sunlit and
// shaded leaves per layer (".multi.t"), and the big leaf with a leaf energy
// balance. All leave the canopy totals in the model's CanopyResults.
#pragma once

#include <algorithm>
#include <cmath>

#include "physiology/leaf_photosynthesis.h"
#include "physiology/leaf_solver.h"

namespace fluxcanopy {

namespace canopy {
inline constexpr double kStefanBoltzmann = 5.670367e-8;  // W m-2 K-4
inline constexpr double kRejectedVcmax25 =
    200.0;  // multi-layer: larger Vcmax25 is rejected (umol m-2 s-1)
inline constexpr double kRejectedAssimilation =
    -9999.99;                              // A of a rejected multi-layer parameter set
inline constexpr double kBigLeafKn = 0.2;  // Kn of the big-leaf PPFD recomputation (--)
}  // namespace canopy

// Inputs of one record (columns of the half-hourly data set).
struct CanopyRecord {
  double Ca = 0.0;            // ambient CO2 (ppm)
  double APAR = 0.0;          // absorbed PPFD of the canopy (umol m-2 s-1)
  double Ta = 0.0;            // air temperature (degree C)
  double TL = 0.0;            // leaf temperature: Ts, or Ta when filled (degree C)
  double q = 0.0;             // specific humidity (g kg-1)
  double qsat_Ts = 0.0;       // saturation specific humidity at Ts (g kg-1)
  double Pa = 0.0;            // air pressure (hPa)
  double gc = 0.0;            // canopy conductance (m s-1)
  double ga = 0.0;            // aerodynamic conductance, ga_h or ga (m s-1)
  double T_growth = 0.0;      // growth temperature (degree C)
  double F_L = 0.0;           // big-leaf factor (1 - exp(-Kn)) LAI / Kn (m2 m-2)
  double L_t = 0.0;           // total leaf area LAI_sun + LAI_shade (m2 m-2)
  double PPFD_sun = 0.0;      // PPFD absorbed by sunlit leaves (umol m-2 s-1)
  double PPFD_shade = 0.0;    // PPFD absorbed by shaded leaves (umol m-2 s-1)
  double Weight_sun = 0.0;    // sunlit share of canopy capacity (--)
  double PPFD_direct = 0.0;   // direct-beam PPFD (umol m-2 s-1)
  double PPFD_diffuse = 0.0;  // diffuse PPFD (umol m-2 s-1)
  double kb = 0.0;            // beam extinction coefficient (--)
  double kb_prime = 0.0;      // beam plus scattered beam extinction coefficient (--)
  double rho_cb = 0.0;        // canopy reflection coefficient, beam (--)
  double rho_cd = 0.0;        // canopy reflection coefficient, diffuse (--)
};

// de Pury and Farquhar (1997) sun/shade partition with the model's Omega.
struct SunShade {
  double I_sun = 0.0;    // PPFD absorbed by sunlit leaves (umol m-2 s-1 ground)
  double I_shade = 0.0;  // PPFD absorbed by shaded leaves (umol m-2 s-1 ground)
  double L_sun = 0.0;    // sunlit leaf area (m2 m-2)
  double w_sun = 0.0;    // sunlit share of the canopy's capacity (--)
};

// The leaf inputs of a record with PPFD I on the leaf (umol m-2 s-1) and the
// C4 respiration factor r_f (--).
LeafEnvironment leaf_environment(const CanopyRecord& r, double I, double r_f);

// Ib, Id in umol m-2 s-1, L in m2 m-2, the coefficients dimensionless. All
// MISSING_VALUE when an input is.
SunShade sun_shade_radiation(const CanopyParameters& parameters, double Ib, double Id, double L,
                             double kb, double kb_prime, double rho_cb, double rho_cd, double Kn);

namespace canopy {
// Sunlit share of the canopy's photosynthetic capacity (--) for clumping
// Omega, beam extinction kb, leaf area L (m2 m-2) and capacity decline Kn:
// [Omega (1 - exp(-Kn - Omega kb L)) / (Omega kb L + Kn)] / [(1 - exp(-Kn)) / Kn].
// MISSING_VALUE at Kn = 0, where its normalisation is 0/0. The one formula
// of the share: the radiation step's Weight_sun, step 1 of
// sun_shade_radiation, the two-leaf Kn and the per-window two-leaf model.
double sunlit_capacity_share(double Omega, double kb, double L, double Kn);
// Kn of the two-leaf model: the setting, or, when negative, the fixed point
// of Kn = exp(0.00963 Vcmax25(sunlit-share corrected) - 2.43) started at 0.2.
double two_leaf_kn(const CanopyParameters& parameters, const CanopyRecord& r);
}  // namespace canopy

// Light and capacity of one layer of the multi-layer profile, per leaf area
// of the layer.
struct LayerLight {
  double leaf_area = 0.0;        // Delta L_i (m2 m-2)
  double absorbed = 0.0;         // absorbed PPFD of the layer per leaf area (umol m-2 s-1)
  double sunlit = 0.0;           // PPFD on the layer's sunlit leaves (umol m-2 s-1)
  double shaded = 0.0;           // PPFD on the layer's shaded leaves (umol m-2 s-1)
  double sunlit_fraction = 0.0;  // f_i, sunlit share of the layer's leaf area (--)
  double capacity = 0.0;         // N_i, mean exp(-Kn L) over the layer (--)
};

// The profile's terms that depend on the cumulative leaf area L alone and
// not on the record: exp(-kd' Omega L) and exp(-Kn L), at the boundaries
// i dL and i dL + dL of the first kLayers layers and at the last other L
// asked for (a canopy's bottom L_t, the same for many records), each
// computed when first asked for. The records of one evaluation (one Omega
// and Kn) share them: a boundary at the same L is the same number as a
// profile's own.
class LayerBoundaryTable {
 public:
  LayerBoundaryTable(const CanopyParameters& parameters, double Kn);

 private:
  friend class LayerProfile;
  static constexpr int kLayers = 32;
  struct Terms {
    double diffuse = 0.0, capacity = 0.0;  // exp(-kd' Omega L), exp(-Kn L) (--)
    bool set = false;
  };
  double Omega_, kd_, dL_, Kn_;
  Terms upper_[kLayers], lower_[kLayers];  // at i dL and i dL + dL
  double other_L_ = -1.0;                  // the last other L (m2 m-2)
  Terms other_;                            // at other_L_
};

// Profile of a canopy of leaf area L_t split into layers of thickness
// layer_thickness (the last holding the remainder), distributing the
// canopy's absorbed PPFD I_canopy (umol m-2 s-1 ground) over the layers.
// Each exponential is computed once: a layer's lower boundary is the next
// layer's upper one whenever the two cumulative leaf areas are the same
// number, a layer's capacity and light come from the same boundary terms,
// the shapes the total needs are kept for the layers (the first
// kKeptShapes), and with a shared table its record-free terms come from
// there. Layers beyond the kept ones are asked for in order.
class LayerProfile {
 public:
  LayerProfile(const CanopyParameters& parameters, const CanopyRecord& record, double I_canopy,
               double Kn, LayerBoundaryTable* shared = nullptr);
  // Layers of a canopy of leaf area L_t with layer thickness dL (m2 m-2).
  static int count(double L_t, double dL) {
    int n = 0;
    while (n * dL < L_t) ++n;
    return n;
  }
  int layer_count() const { return count_; }
  LayerLight layer(int i);

 private:
  struct Boundary {
    double L = -1.0;                                 // cumulative leaf area (m2 m-2); -1: none yet
    double diffuse = 0.0, sunlit = 0.0, beam = 0.0;  // exp(-k Omega L) of kd', kb and kb'
    double capacity = 0.0;                           // exp(-Kn L)
  };
  struct Shape {
    double leaf_area, diffuse, beam, direct, sunlit_area, capacity_top, capacity_bottom;
  };
  static constexpr int kKeptShapes = 16;
  // exp(x), without the call at the canopy's top, where x is +-0 and
  // exp(+-0) is exactly 1.
  static double exp_of(double x) { return x == 0.0 ? 1.0 : std::exp(x); }
  Boundary boundary(double L, int i, bool lower) const;
  Shape shape_between(double leaf_area, const Boundary& top, const Boundary& bottom) const;
  Shape shape(int i);
  double Omega_, kb_, kb_prime_, kd_, sigma_, rho_cb_, rho_cd_, Ib_, Id_, L_t_, dL_, Kn_;
  double I_canopy_ = 0.0;
  double scale_ = 0.0;  // I_canopy over the profile's own total (0: uniform split)
  int count_ = 0;
  Boundary last_;                         // the lower boundary of the last layer computed
  LayerBoundaryTable* shared_ = nullptr;  // the evaluation's record-free terms, if any
  Shape kept_[kKeptShapes];               // the shapes of the first layers
};

// The profile's walk, inline: the per-window multi-layer model asks for
// its layers once per leaf evaluation. Boundary L is the upper (lower
// false) or lower boundary of layer i.
inline LayerProfile::Boundary LayerProfile::boundary(double L, int i, bool lower) const {
  Boundary b;
  b.L = L;
  LayerBoundaryTable::Terms* shared = nullptr;
  if (shared_ != nullptr) {
    // The table's boundary of layer i when it is this L, else its other L.
    const double L_a = i * dL_;
    if (i < LayerBoundaryTable::kLayers && L == (lower ? L_a + dL_ : L_a)) {
      shared = lower ? &shared_->lower_[i] : &shared_->upper_[i];
    } else {
      if (shared_->other_L_ != L) shared_->other_ = {};
      shared_->other_L_ = L;
      shared = &shared_->other_;
    }
  }
  if (shared != nullptr && shared->set) {
    b.diffuse = shared->diffuse;
    b.capacity = shared->capacity;
  } else {
    b.diffuse = exp_of(-kd_ * Omega_ * L);
    if (Kn_ != 0.0) b.capacity = exp_of(-Kn_ * L);
    if (shared != nullptr) *shared = {b.diffuse, b.capacity, true};
  }
  if (kb_ != 0.0) {
    b.sunlit = exp_of(-kb_ * Omega_ * L);
    b.beam = exp_of(-kb_prime_ * Omega_ * L);
  }
  return b;
}

// The shape of a layer of leaf area `leaf_area` between two boundaries.
inline LayerProfile::Shape LayerProfile::shape_between(double leaf_area, const Boundary& top,
                                                       const Boundary& bottom) const {
  Shape s{};
  s.leaf_area = leaf_area;
  s.diffuse = (1.0 - rho_cd_) * Id_ * (top.diffuse - bottom.diffuse);
  if (kb_ != 0.0) {
    const double sunlit_band = top.sunlit - bottom.sunlit;
    const double total_beam = (1.0 - rho_cb_) * Ib_ * (top.beam - bottom.beam);
    s.direct = (1.0 - sigma_) * Ib_ * sunlit_band;
    s.beam = std::max(0.0, total_beam - s.direct) + s.direct;
    s.sunlit_area = sunlit_band / kb_;
  }
  s.capacity_top = top.capacity;
  s.capacity_bottom = bottom.capacity;
  return s;
}

// Layer i's shape, walking on from the last layer computed.
inline LayerProfile::Shape LayerProfile::shape(int i) {
  const double L_a = i * dL_;
  const double leaf_area = std::min(dL_, L_t_ - L_a);
  const double L_b = L_a + leaf_area;
  // The upper boundary is the last layer's lower one when the same number.
  const Boundary top = last_.L == L_a ? last_ : boundary(L_a, i, false);
  last_ = boundary(L_b, i, true);
  return shape_between(leaf_area, top, last_);
}

inline LayerLight LayerProfile::layer(int i) {
  const Shape s = i < kKeptShapes ? kept_[i] : shape(i);
  LayerLight l;
  l.leaf_area = s.leaf_area;
  l.capacity = Kn_ == 0.0 ? 1.0 : (s.capacity_top - s.capacity_bottom) / (Kn_ * s.leaf_area);
  if (scale_ == 0.0) {
    const double even = L_t_ > 0.0 ? I_canopy_ / L_t_ : 0.0;
    l.absorbed = even;
    l.sunlit = even;
    l.shaded = even;
    l.sunlit_fraction = s.sunlit_area / s.leaf_area;
    return l;
  }
  l.absorbed = scale_ * (s.diffuse + s.beam) / s.leaf_area;
  l.shaded = scale_ * (s.diffuse + s.beam - s.direct) / s.leaf_area;
  l.sunlit = l.shaded + scale_ * (1.0 - sigma_) * kb_ * Ib_;
  l.sunlit_fraction = s.sunlit_area / s.leaf_area;
  return l;
}

void run_big_leaf(CanopyModel& model, const CanopyRecord& record);
void run_two_leaf(CanopyModel& model, const CanopyRecord& record);
void run_multilayer(CanopyModel& model, const CanopyRecord& record);

// Big leaf whose temperature follows from its energy balance, H = Rn +
// sigma T0^4 - sigma TL^4 - lambda E / 1e6 - G, T0 = record.TL; Rn and G in
// W m-2, lambda in J kg-1. Returns the final leaf temperature (degree C).
double run_big_leaf_energy_balance(CanopyModel& model, const CanopyRecord& record, double Rn,
                                   double G, double lambda);

}  // namespace fluxcanopy
