// Plausible leaf-level parameter ranges by plant type (the IGBP classes of
// the FLUXNET and AmeriFlux site lists), and the recommended control file of
// a plant type built from them.
//
// Every range is per leaf area at the top of the canopy and 25 degC where it
// concerns capacity; its source is named with it (the README's table "Plant
// types and the recommended setup" gives the references in full):
//   - Vcmax25 (umol m-2 s-1): mean +- 2 standard deviations of the trait
//     database estimates of Kattge et al. (2009, Global Change Biology
//     15:976), by the plant functional type that matches the IGBP class;
//   - Jmax25/Vcmax25 (--): the growth-temperature relation of Kattge and
//     Knorr (2007, Plant Cell Environ 30:1176), 2.59 - 0.035 Tgrowth (degC),
//     over growth temperatures of 0 to 30 degC with a margin; the value to fix
//     it at is the relation at the plant type's usual growing-season
//     temperature;
//   - m (--): the Ball-Berry slope of C3 leaves for the conductance to
//     water vapour, 9 (Collatz et al. 1991, Agric For Meteorol 54:107; the C3
//     value of the land models SiB2 and CLM4.5), from half to twice that value
//     (Miner et al. 2017, Plant Cell Environ 40:1214, find slopes varying by
//     more than 100 % within and between species); the same for every plant
//     type;
//   - b (mol m-2 s-1): the Ball-Berry intercept, 0.0001 to 0.1, held at the
//     C3 value 0.01 of Collatz et al. 1991 (0.04 for C4 leaves lies inside);
//   - D0 (hPa): the Leuning (1995) deficit parameter, 3 to 30 hPa.
#pragma once

#include <string>
#include <vector>

namespace fluxcanopy {

struct ParameterRange {
  double lower = 0.0;
  double upper = 0.0;
  bool contains(double value) const { return value >= lower && value <= upper; }
};

struct PlantType {
  const char* code;            // IGBP class
  const char* name;            // what it stands for
  ParameterRange Vcmax25;      // umol m-2 s-1, leaf, top of the canopy, 25 degC
  double Vcmax25_typical;      // umol m-2 s-1, the database mean
  const char* Vcmax25_source;  // short citation
  ParameterRange ratio;        // Jmax25/Vcmax25 (--)
  double ratio_fixed;          // the value the recommended setup holds it at (--)
  const char* ratio_source;
  ParameterRange m;  // Ball-Berry slope (--)
  double m_typical;
  const char* m_source;
  ParameterRange b;   // Ball-Berry intercept (mol m-2 s-1)
  ParameterRange D0;  // Leuning deficit parameter (hPa)
};

// The plant type of an IGBP code (exact, upper case), or nullptr.
const PlantType* find_plant_type(const std::string& code);

// "ENF, EBF, ..., CRO".
std::string plant_type_codes();

// The widest range of every parameter over all plant types, under the code
// "any" (for runs without a plant type); ratio never below 1.
const PlantType& widest_plant_type();

// The leaf area index of a site, for the Vcmax25 and b bounds of the canopy
// structures that fit whole-canopy values (m2 m-2).
struct LaiSpan {
  double low = 1.0;
  double high = 1.0;
};

// The range of the fitted Vcmax25 (the parameter the control file bounds)
// that corresponds to the plant type's leaf range: the leaf range itself for
// the multi-layer structures (2, 3), which fit the top leaf's value; the
// whole-canopy value per ground area V_top L (1 - e^-kn) / kn over the
// site's LAI span for the big leaf (0) and the two leaves (1), with kn from
// the Kn setting (>= 0) or from the top-leaf value as the daily leaf table
// estimates it.
ParameterRange fitted_vcmax25_range(const PlantType& type, int canopy_structure, double kn_setting,
                                    const LaiSpan& lai);

// The fitted Vcmax25 that corresponds to the plant type's typical leaf
// value (the database mean), in the basis of fitted_vcmax25_range (LAI: the
// geometric mean of the span).
double fitted_vcmax25_typical(const PlantType& type, int canopy_structure, double kn_setting,
                              const LaiSpan& lai);

// What the plant type says of one fitted parameter (model position 0
// Vcmax25, 1 Jmax25/Vcmax25, 3 m, 4 b, 5 D0) in the basis the control file
// bounds it (Vcmax25 and b per ground area for the canopy structures 0 and
// 1): its plausible range and source, and the value to fix it at when
// the data do not determine it, with that value's source.
struct PlausibleParameter {
  bool known = false;  // false for Omega and positions beyond D0
  ParameterRange range;
  const char* range_source = "";
  double fix = 0.0;
  const char* fix_source = "";
};
PlausibleParameter plausible_parameter(const PlantType& type, int position, int canopy_structure,
                                       double kn_setting, const LaiSpan& lai);

// The recommended control file of the plant type for a run with the given
// canopy structure, stomatal model (1: Leuning, with D0) and LAI span: the
// bounds of every fitted parameter from the plausible ranges, the ratio
// Jmax25/Vcmax25 and the intercept b held at their cited values by equal
// bounds (b per ground area for the structures 0 and 1), and the search
// settings of the shipped example (two complexes, at most 2000 evaluations
// per search, RMSE objectives).
std::string recommended_control_file(const PlantType& type, int canopy_structure,
                                     int stomatal_model, double kn_setting, const LaiSpan& lai);

}  // namespace fluxcanopy
