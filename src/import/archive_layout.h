// The two archive layouts the importer reads, told apart by their header, and
// the choice of one column per variable by name (never by position: the set
// and order of columns vary by site and release).
//
// FLUXNET2015 / ONEFlux FULLSET and SUBSET: one header line; gap-filled
// variables end in `_F` or `_F_MDS` and carry a `_QC` flag column (0 measured,
// 1..3 gap-filled with falling quality).
// AmeriFlux BASE: `#` comment lines before the header (`# Site: US-CRT`);
// variables with or without position qualifiers (`TA`, `TA_1_1_1`, `G_2_1_1`,
// layer aggregates `TA_1`); no gap filling, no QC flags, no GPP.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fluxcanopy::importer {

enum class ArchiveLayout { kFluxnet, kAmeriflux };

// "FLUXNET2015/ONEFlux" or "AmeriFlux BASE".
const char* layout_name(ArchiveLayout layout);

// The archive variables the importer reads, named as in both archives.
enum class Variable {
  TA,        // air temperature, degree C
  VPD,       // vapour pressure deficit, hPa
  RH,        // relative humidity, %
  PA,        // air pressure, kPa
  P,         // precipitation, mm per time step
  WS,        // wind speed, m s-1
  SW_IN,     // incoming shortwave radiation, W m-2
  PPFD_IN,   // incoming photosynthetic photon flux density, umol m-2 s-1
  PPFD_OUT,  // reflected PPFD, umol m-2 s-1
  NETRAD,    // net radiation, W m-2
  G,         // soil heat flux, W m-2
  H,         // sensible heat flux, W m-2
  LE,        // latent heat flux, W m-2
  CO2,       // CO2 mole fraction, umol mol-1 (= ppm)
  USTAR,     // friction velocity, m s-1
  GPP,       // gross primary production, umol m-2 s-1
  LAI,       // leaf area index, m2 m-2
};
inline constexpr std::size_t kVariableCount = 17;

const char* variable_name(Variable variable);
std::optional<Variable> variable_from_name(const std::string& name);

// The lines before the first data row.
struct ArchiveHeader {
  std::vector<std::string> comments;  // `#` lines: text after '#', padding commas removed
  std::vector<std::string> columns;   // names of the header line, blanks trimmed
  long header_line = 0;               // 1-based line number of the header
  // Site facts given in comment lines (`# Site: US-CRT`, `# Latitude: 41.6`).
  std::string site;
  std::optional<double> latitude;   // degrees north
  std::optional<double> longitude;  // degrees east
  std::optional<double> elevation;  // m
};

// Fills the site facts of `header` from its comment lines.
void read_site_facts(ArchiveHeader& header);

// AmeriFlux BASE when `#` comment lines precede the header, or when no column
// carries the FLUXNET gap-filling names (`_F`, `_F_MDS`, `_QC`); else FLUXNET.
ArchiveLayout detect_layout(const ArchiveHeader& header);

// The names a variable is looked for under, in order of preference, as shown
// to the user ("TA_F, TA_F_MDS, TA" or "TA, TA_<H>_<V>_<R>, TA_<n>").
std::string looked_for(Variable variable, ArchiveLayout layout);

struct ColumnChoice {
  int index = -1;  // field index in the record line; -1: the variable has no column
  std::string name;
  int qc_index = -1;  // the `_QC` flag column of a gap-filled FLUXNET variable, or -1
  std::string qc_name;
};

// Chooses the column of `variable`: the column named by `override_name` when
// given (index -1 when absent), else the first candidate of the layout that
// the header holds. FLUXNET variables get their QC column: `<name>_QC`, and
// for a partitioned GPP (`GPP_NT_VUT_REF`) the QC of the NEE it comes from
// (`NEE_VUT_REF_QC`).
ColumnChoice choose_column(const ArchiveHeader& header, ArchiveLayout layout, Variable variable,
                           const std::optional<std::string>& override_name);

}  // namespace fluxcanopy::importer
