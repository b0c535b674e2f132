/*
 * Writes two comma-separated tables with one row per flux record, each headed by a line of names
 * and a line of units. Every row starts with the record's date text, and its numbers pass through
 * cell(), so a non-finite value prints as MISSING_VALUE. Rows go to an OutputFile, whose commit()
 * puts the finished table at the final path; a failed open or commit is reported and returned as
 * false.
 */
#include "io/half_hourly_tables.h"

#include <algorithm>
#include <cstdio>

#include "core/missing_value.h"
#include "io/output_file.h"

namespace fluxcanopy {

namespace {

constexpr const char* kFailure = "Output file could not opened.\n";

// Ci / Ca (--) at print time; missing when either is missing.
double concentration_ratio(double ci, double ca) {
  if (is_missing(ci) || is_missing(ca)) return MISSING_VALUE;
  return cell(ci / ca);
}

}  // namespace

bool write_physical_table(const std::string& path, const FluxDataSet& flux) {
  OutputFile file(path);
  if (!file.is_open()) return report_output_failure(file, path, kFailure);
  file.print(
      "Date,d ,z0 ,canopy_height ,ga ,ga_h ,gc ,LEeq ,LEimp ,omega ,beta ,E, Ts ,D0 ,f ,ramda0 "
      ",Rs_toa ,PPFD direct ,PPFD diffuse ,PPFD sun ,PPFD shade ,LAI sun ,LAI shade\n");
  file.print(
      "--,m ,m ,m ,m s-1 ,m s-1 ,m s-1 ,W m-2 ,W m-2 ,-- ,-- , W m-2, degree C ,g kg-1 ,-- ,K m2 "
      "W-1 "
      ",W m-2 ,umol m-2 s-1 ,umol m-2 s-1 ,umol m-2 s-1 ,umol m-2 s-1 ,m2 m-2 ,m2 m-2\n");
  // The order here must match the two heading lines above: 22 columns follow Date, and nothing but
  // position ties a value to its name. A new column needs its name, its unit and its pointer at
  // the same place.
  const Column* columns[] = {&flux.d,        &flux.z0,          &flux.canopy_height,
                             &flux.ga,       &flux.ga_h,        &flux.gc,
                             &flux.LEeq,     &flux.LEimp,       &flux.omega,
                             &flux.beta,     &flux.E,           &flux.Ts,
                             &flux.D0,       &flux.f,           &flux.lambda0,
                             &flux.Rs_toa,   &flux.PPFD_direct, &flux.PPFD_diffuse,
                             &flux.PPFD_sun, &flux.PPFD_shade,  &flux.LAI_sun,
                             &flux.LAI_shade};
  for (std::size_t r = 0; r < flux.size(); ++r) {
    file.print("%s", flux.Date[r].c_str());
    for (const Column* column : columns) file.print(", %lf", cell((*column)[r]));
    file.print("\n");
  }
  return file.commit() || report_output_failure(file, path, kFailure);
}

bool write_physiological_table(const std::string& path, const FluxDataSet& flux,
                               int canopy_structure) {
  // Adds two names, two units and two cells per row together, so heading and rows keep the same
  // width.
  const bool long_layout = canopy_structure == 1 || canopy_structure == 3;
  OutputFile file(path);
  if (!file.is_open()) return report_output_failure(file, path, kFailure);
  file.print(
      "Date,WUE ,LUE ,Ci_ebl ,Ci / Ca_ebl ,Vcmax_ebl ,Vcmax25_ebl ,Ci ,Ci / Ca ,gsc ,Vcmax ,Jmax "
      ",Photosynthesis ,Traspiration ,Av ,Aj ,A_gs ,A_ga_gs ,A_ga_gs_ts%s\n",
      long_layout ? ", A_sun, A_shade" : "");
  file.print(
      "--, umol mmol-1 ,umol umol-1 ,ppm ,-- ,umol m-2 s-1 ,umol m-2 s-1 ,ppm ,-- ,mol m-2 s-1 "
      ",umol m-2 s-1 ,umol m-2 s-1 ,umol m-2 s-1 ,W m-2 ,umol m-2 s-1 ,umol m-2 s-1 ,umol m-2 s-1 "
      ",umol m-2 s-1 ,umol m-2 s-1%s\n",
      long_layout ? ",umol m-2 s-1,umol m-2 s-1" : "");
  for (std::size_t r = 0; r < flux.size(); ++r) {
    file.print("%s, %lf, %lf", flux.Date[r].c_str(), cell(flux.WUE[r]), cell(flux.LUE[r]));
    double ebl[4] = {MISSING_VALUE, MISSING_VALUE, MISSING_VALUE, MISSING_VALUE};
    // The four cells stand or fall together: if either value is negative or NaN, all print as
    // missing, even where Vcmax25_ebl holds a number.
    if (flux.Ci_ebl[r] >= 0.0 && flux.Vcmax_ebl[r] >= 0.0) {
      ebl[0] = flux.Ci_ebl[r];
      ebl[1] = concentration_ratio(flux.Ci_ebl[r], flux.Ca[r]);
      ebl[2] = flux.Vcmax_ebl[r];
      ebl[3] = flux.Vcmax25_ebl[r];
    }
    for (double value : ebl) file.print(", %lf", cell(value));

    double model[14];
    // A_sun and A_shade are the last two of the 14 values, so stopping at 12 drops exactly those.
    const int model_cells = long_layout ? 14 : 12;
    // Ci decides for the whole model block: when it is negative or NaN, no other model value of
    // the record is printed.
    if (flux.Ci[r] >= 0.0) {
      // All 14 columns are read here even for the short layout, so A_sun and A_shade need an entry
      // for every record in either case.
      const double values[14] = {flux.Ci[r],
                                 concentration_ratio(flux.Ci[r], flux.Ca[r]),
                                 flux.gsc[r],
                                 flux.Vcmax[r],
                                 flux.Jmax[r],
                                 flux.Photosynthesis[r],
                                 flux.Transpiration[r],
                                 flux.Av[r],
                                 flux.Aj[r],
                                 flux.A_gs[r],
                                 flux.A_ga_gs[r],
                                 flux.A_ga_gs_ts[r],
                                 flux.A_sun[r],
                                 flux.A_shade[r]};
      std::copy(values, values + 14, model);
    } else {
      std::fill(model, model + 14, MISSING_VALUE);
    }
    for (int i = 0; i < model_cells; ++i) file.print(", %lf", cell(model[i]));
    file.print("\n");
  }
  // Only commit() moves the table to its final path; returning without it would discard every row
  // written.
  return file.commit() || report_output_failure(file, path, kFailure);
}

}  // namespace fluxcanopy
