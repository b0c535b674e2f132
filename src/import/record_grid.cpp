#include "import/record_grid.h"

#include "core/missing_value.h"
#include "import/conversions.h"

namespace fluxcanopy::importer {

namespace {

constexpr const char* kFieldNames[kFieldCount] = {
    "U", "PPFD_in", "PPFD_out", "Ta", "RH",  "Precip",   "Pa",    "CO2", "Rn",
    "G", "ustar",   "H",        "LE", "GPP", "T_growth", "fAPAR", "LAI"};

// The archive variable that fills a field as it is (no conversion).
struct DirectField {
  Field field;
  Variable variable;
};
constexpr DirectField kDirect[] = {
    {Field::U, Variable::WS},    {Field::PPFD_out, Variable::PPFD_OUT},
    {Field::Ta, Variable::TA},   {Field::Precip, Variable::P},
    {Field::CO2, Variable::CO2}, {Field::Rn, Variable::NETRAD},
    {Field::G, Variable::G},     {Field::ustar, Variable::USTAR},
    {Field::H, Variable::H},     {Field::LE, Variable::LE},
    {Field::GPP, Variable::GPP},
};

Minutes floor_to_day(Minutes t) {
  Minutes day = t / kMinutesPerDay;
  if (t % kMinutesPerDay < 0) --day;
  return day * kMinutesPerDay;
}

double value_of(const ArchiveTable& table, Variable v, std::size_t row) {
  const std::vector<double>& values = table.values[static_cast<std::size_t>(v)];
  return values.empty() ? MISSING_VALUE : values[row];
}

}  // namespace

const char* field_name(Field field) { return kFieldNames[static_cast<std::size_t>(field)]; }

ConvertedRecords convert_records(const ArchiveTable& table, const GridOptions& options) {
  ConvertedRecords out;
  out.step_minutes = table.step_minutes;
  const Minutes step = table.step_minutes;
  const Minutes first = table.starts.front() + options.shift_minutes;
  const Minutes last = table.starts.back() + options.shift_minutes;
  out.first_start = floor_to_day(first);
  const Minutes end = floor_to_day(last + step - 1) + kMinutesPerDay;
  const std::size_t n = static_cast<std::size_t>((end - out.first_start) / step);
  for (auto& column : out.fields) column.assign(n, MISSING_VALUE);
  out.inserted.assign(n, true);

  const auto at = [&](Field f) -> std::vector<double>& {
    return out.fields[static_cast<std::size_t>(f)];
  };
  for (std::size_t row = 0; row < table.starts.size(); ++row) {
    const auto r = static_cast<std::size_t>(
        (table.starts[row] + options.shift_minutes - out.first_start) / step);
    out.inserted[r] = false;
    for (const DirectField& d : kDirect) at(d.field)[r] = value_of(table, d.variable, row);
    at(Field::Pa)[r] = hpa_from_kpa(value_of(table, Variable::PA, row));

    double rh = value_of(table, Variable::RH, row);
    if (is_missing(rh)) {
      rh = relative_humidity_from_vpd(value_of(table, Variable::VPD, row), at(Field::Ta)[r]);
      if (!is_missing(rh)) ++out.rh_from_vpd;
    }
    at(Field::RH)[r] = rh;

    double ppfd = value_of(table, Variable::PPFD_IN, row);
    if (is_missing(ppfd)) {
      ppfd = ppfd_from_shortwave(value_of(table, Variable::SW_IN, row));
      if (!is_missing(ppfd)) ++out.ppfd_from_sw_in;
    }
    at(Field::PPFD_in)[r] = ppfd;

    double lai = value_of(table, Variable::LAI, row);
    if (!options.lai_points.empty()) {
      lai = lai_at(options.lai_points, out.start(r) + step / 2);
    } else if (options.lai) {
      lai = *options.lai;
    }
    at(Field::LAI)[r] = lai;
    if (options.fapar) at(Field::fAPAR)[r] = *options.fapar;
  }

  const std::size_t window =
      static_cast<std::size_t>(kGrowthTemperatureDays * out.records_per_day());
  at(Field::T_growth) = growth_temperature(at(Field::Ta), window);
  for (std::size_t r = 0; r < n; ++r)
    if (out.inserted[r]) at(Field::T_growth)[r] = MISSING_VALUE;
  return out;
}

}  // namespace fluxcanopy::importer
