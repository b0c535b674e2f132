#include "core/plant_types.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace fluxcanopy {

namespace {

constexpr const char* kKattge2009 = "Kattge et al. 2009";
constexpr const char* kKattgeKnorr2007 = "Kattge and Knorr 2007";

// Jmax25/Vcmax25 = 2.59 - 0.035 Tgrowth (Kattge and Knorr 2007), held at
// the usual growing-season temperature of the plant type: 15 degC for the
// boreal and temperate conifers, 17 degC for the temperate broadleaf and
// mixed forests, grasslands, wetlands and crops, 20 degC for shrublands and
// 24 degC for the evergreen broadleaf forests and savannas.
constexpr double ratio_at(double growth_temperature) { return 2.59 - 0.035 * growth_temperature; }

// Over growth temperatures of 0 to 30 degC the relation gives 2.59 to 1.54.
constexpr ParameterRange kRatio = {1.4, 2.6};
constexpr ParameterRange kIntercept = {0.0001, 0.1};
constexpr ParameterRange kD0 = {3.0, 30.0};
constexpr double kInterceptTypical = 0.01;  // mol m-2 s-1, C3 leaves (Collatz et al. 1991)
constexpr const char* kInterceptSource = "Collatz et al. 1991";
// The Ball-Berry slope of C3 leaves (gs for water vapour = m A h_s / Cs + b):
// 9 (Collatz et al. 1991; the C3 value of the land models SiB2 and CLM4.5),
// from half to twice that value since measured slopes vary by more than 100 %
// within and between species (Miner et al. 2017). The same for every plant
// type: the published slopes give no plant type a range of its own.
constexpr ParameterRange kSlope = {4.5, 18.0};
constexpr double kSlopeTypical = 9.0;
constexpr const char* kSlopeSource = "Collatz et al. 1991; Miner et al. 2017";
constexpr double kD0Typical = 15.0;  // hPa
constexpr const char* kD0Source = "Leuning 1995";

// A plant type from what differs between types: its Vcmax25 range and mean
// and the growing-season temperature at which the ratio is held; the slope,
// intercept and D0 ranges are the same for every type.
constexpr PlantType plant_type(const char* code, const char* name, ParameterRange vcmax25,
                               double vcmax25_typical, double growth_temperature) {
  return {code,
          name,
          vcmax25,
          vcmax25_typical,
          kKattge2009,
          kRatio,
          ratio_at(growth_temperature),
          kKattgeKnorr2007,
          kSlope,
          kSlopeTypical,
          kSlopeSource,
          kIntercept,
          kD0};
}

// Vcmax25: Kattge et al. (2009) mean +- 2 SD of the matching plant functional
// type(s), lower ends at least 10 umol m-2 s-1; growth temperatures in degC.
constexpr PlantType kPlantTypes[] = {
    plant_type("ENF", "evergreen needleleaf forest", {13.0, 112.0}, 62.5, 15.0),
    plant_type("EBF", "evergreen broadleaf forest", {10.0, 117.0}, 61.4, 24.0),
    plant_type("DNF", "deciduous needleleaf forest", {16.0, 63.0}, 39.1, 15.0),
    plant_type("DBF", "deciduous broadleaf forest", {15.0, 100.0}, 57.7, 17.0),
    plant_type("MF", "mixed forest", {13.0, 112.0}, 60.0, 17.0),
    plant_type("CSH", "closed shrubland", {12.0, 111.0}, 58.0, 20.0),
    plant_type("OSH", "open shrubland", {12.0, 111.0}, 58.0, 20.0),
    plant_type("WSA", "woody savanna", {11.0, 140.0}, 60.0, 24.0),
    plant_type("SAV", "savanna", {11.0, 140.0}, 60.0, 24.0),
    plant_type("GRA", "grassland", {16.0, 140.0}, 78.2, 17.0),
    plant_type("WET", "permanent wetland", {16.0, 140.0}, 78.2, 17.0),
    plant_type("CRO", "cropland", {27.0, 174.0}, 100.7, 17.0),
};

// kn of a canopy as the daily leaf table estimates it from the top-leaf
// Vcmax25 (at most 1), or the Kn setting when it is not negative.
double canopy_kn(double v_top, double kn_setting) {
  if (kn_setting >= 0.0) return kn_setting;
  return std::min(1.0, std::exp(0.00963 * v_top - 2.43));
}

// Whole-canopy value per ground area of a top-leaf value: V_top L (1 - e^-kn) / kn.
double canopy_value(double v_top, double lai, double kn_setting) {
  const double kn = canopy_kn(v_top, kn_setting);
  if (kn == 0.0) return v_top * lai;
  return v_top * lai * (1.0 - std::exp(-kn)) / kn;
}

// The Ball-Berry intercept the control file bounds, from a leaf value (mol
// m-2 s-1): the leaf value for the multi-layer structures (2, 3); for the big
// leaf and the two leaves a whole-canopy value per ground area, which the
// daily leaf table turns back into a leaf value with the same profile as
// Vcmax25, b_top L (1 - e^-kn) / kn, kn from the Kn setting or from the plant
// type's typical top-leaf Vcmax25.
double fitted_intercept(double b_leaf, const PlantType& type, int canopy_structure,
                        double kn_setting, double lai) {
  if (canopy_structure >= 2) return b_leaf;
  const double kn = canopy_kn(type.Vcmax25_typical, kn_setting);
  if (kn == 0.0) return b_leaf * lai;
  return b_leaf * lai * (1.0 - std::exp(-kn)) / kn;
}

ParameterRange fitted_intercept_range(const PlantType& type, int canopy_structure,
                                      double kn_setting, const LaiSpan& lai) {
  return {fitted_intercept(type.b.lower, type, canopy_structure, kn_setting, lai.low),
          fitted_intercept(type.b.upper, type, canopy_structure, kn_setting, lai.high)};
}

double fitted_intercept_typical(const PlantType& type, int canopy_structure, double kn_setting,
                                const LaiSpan& lai) {
  return fitted_intercept(kInterceptTypical, type, canopy_structure, kn_setting,
                          std::sqrt(lai.low * lai.high));
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

std::string bound_line(double initial, const ParameterRange& range) {
  return number(std::clamp(initial, range.lower, range.upper)) + "  " + number(range.lower) + "  " +
         number(range.upper) + "\n";
}

}  // namespace

const PlantType* find_plant_type(const std::string& code) {
  for (const PlantType& type : kPlantTypes)
    if (code == type.code) return &type;
  return nullptr;
}

std::string plant_type_codes() {
  std::string codes;
  for (const PlantType& type : kPlantTypes)
    codes += (codes.empty() ? "" : ", ") + std::string(type.code);
  return codes;
}

const PlantType& widest_plant_type() {
  static const PlantType widest = [] {
    PlantType w = kPlantTypes[0];
    w.code = "any";
    w.name = "any plant type";
    for (const PlantType& t : kPlantTypes) {
      w.Vcmax25 = {std::min(w.Vcmax25.lower, t.Vcmax25.lower),
                   std::max(w.Vcmax25.upper, t.Vcmax25.upper)};
      w.ratio = {std::max(1.0, std::min(w.ratio.lower, t.ratio.lower)),
                 std::max(w.ratio.upper, t.ratio.upper)};
      w.m = {std::min(w.m.lower, t.m.lower), std::max(w.m.upper, t.m.upper)};
      w.b = {std::min(w.b.lower, t.b.lower), std::max(w.b.upper, t.b.upper)};
      w.D0 = {std::min(w.D0.lower, t.D0.lower), std::max(w.D0.upper, t.D0.upper)};
    }
    return w;
  }();
  return widest;
}

ParameterRange fitted_vcmax25_range(const PlantType& type, int canopy_structure, double kn_setting,
                                    const LaiSpan& lai) {
  if (canopy_structure >= 2) return type.Vcmax25;
  return {canopy_value(type.Vcmax25.lower, lai.low, kn_setting),
          canopy_value(type.Vcmax25.upper, lai.high, kn_setting)};
}

double fitted_vcmax25_typical(const PlantType& type, int canopy_structure, double kn_setting,
                              const LaiSpan& lai) {
  if (canopy_structure >= 2) return type.Vcmax25_typical;
  return canopy_value(type.Vcmax25_typical, std::sqrt(lai.low * lai.high), kn_setting);
}

PlausibleParameter plausible_parameter(const PlantType& type, int position, int canopy_structure,
                                       double kn_setting, const LaiSpan& lai) {
  PlausibleParameter p;
  p.known = true;
  switch (position) {
    case 0:
      p.range = fitted_vcmax25_range(type, canopy_structure, kn_setting, lai);
      p.range_source = type.Vcmax25_source;
      p.fix = fitted_vcmax25_typical(type, canopy_structure, kn_setting, lai);
      p.fix_source = type.Vcmax25_source;
      break;
    case 1:
      p.range = type.ratio;
      p.range_source = type.ratio_source;
      p.fix = type.ratio_fixed;
      p.fix_source = type.ratio_source;
      break;
    case 3:
      p.range = type.m;
      p.range_source = type.m_source;
      p.fix = type.m_typical;
      p.fix_source = type.m_source;
      break;
    case 4:
      p.range = fitted_intercept_range(type, canopy_structure, kn_setting, lai);
      p.range_source = kInterceptSource;
      p.fix = fitted_intercept_typical(type, canopy_structure, kn_setting, lai);
      p.fix_source = kInterceptSource;
      break;
    case 5:
      p.range = type.D0;
      p.range_source = kD0Source;
      p.fix = kD0Typical;
      p.fix_source = kD0Source;
      break;
    default:
      p.known = false;
  }
  return p;
}

std::string recommended_control_file(const PlantType& type, int canopy_structure,
                                     int stomatal_model, double kn_setting, const LaiSpan& lai) {
  const bool leuning = stomatal_model == 1;
  const ParameterRange vcmax = fitted_vcmax25_range(type, canopy_structure, kn_setting, lai);
  const double vcmax_initial = fitted_vcmax25_typical(type, canopy_structure, kn_setting, lai);
  const ParameterRange intercept = fitted_intercept_range(type, canopy_structure, kn_setting, lai);
  const double intercept_initial =
      fitted_intercept_typical(type, canopy_structure, kn_setting, lai);
  const std::string basis = canopy_structure >= 2 ? "per leaf area, top of the canopy"
                                                  : "per ground area, whole canopy, LAI " +
                                                        number(lai.low) + " to " + number(lai.high);
  const int fitted = leuning ? 6 : 5;
  const double D0_initial = kD0Typical;
  std::string text;
  text += "Recommended SCE-UA control for plant type " + std::string(type.code) + " (" + type.name +
          "): maxn kstop pcento ngs nopt ideflt\n";
  text += "2000  5  0.01  2  " + std::to_string(fitted) + "  0\n";
  text += "npg nps nspl mings iniflg iprint (not read: defaults from nopt because ideflt is 0)\n";
  text += "0  0  0  0  0  0\n";
  text += "initial value, lower bound, upper bound: Vcmax25 (umol m-2 s-1, " + basis +
          "; leaf range " + number(type.Vcmax25.lower) + " to " + number(type.Vcmax25.upper) +
          ", " + type.Vcmax25_source + "), Jmax25/Vcmax25 (held at " + number(type.ratio_fixed) +
          ", " + type.ratio_source + "), Omega, m (" + type.m_source + "), b (mol m-2 s-1, " +
          basis + "; held at the leaf value " + number(kInterceptTypical) + ", " +
          kInterceptSource + "; leaf range " + number(type.b.lower) + " to " +
          number(type.b.upper) + ")" + (leuning ? ", D0 (hPa)" : "") + "\n";
  text += bound_line(vcmax_initial, vcmax);
  text += bound_line(type.ratio_fixed, {type.ratio_fixed, type.ratio_fixed});
  text += bound_line(0.55, {0.3, 1.0});
  text += bound_line(type.m_typical, type.m);
  // b is held like the ratio: it trades off with m (the two together set the
  // conductance at low assimilation), so fitting both leaves each at a bound
  // on many days. Held at the C3 leaf value, scaled to the canopy.
  const double intercept_held = std::clamp(intercept_initial, intercept.lower, intercept.upper);
  text += bound_line(intercept_held, {intercept_held, intercept_held});
  if (leuning) text += bound_line(D0_initial, type.D0);
  text += "unused unused unused objective_kind synthetic_observations\n";
  text += "0  0  0  1  0\n";
  text +=
      "parameter line: Vcmax25 Jmax25/Vcmax25 Omega m b" + std::string(leuning ? " D0" : "") + "\n";
  text += number(std::clamp(vcmax_initial, vcmax.lower, vcmax.upper)) + " " +
          number(type.ratio_fixed) + " 0.55 " + number(type.m_typical) + " " +
          number(intercept_held);
  if (leuning) text += ' ' + number(D0_initial);
  text += '\n';
  text += "index line: positions of the fitted parameters in the parameter line\n";
  text += leuning ? "1 2 3 4 5 6\n" : "1 2 3 4 5\n";
  return text;
}

}  // namespace fluxcanopy
