#include "io/conductance_table.h"

#include <cstdio>

#include "core/missing_value.h"
#include "io/output_file.h"

namespace fluxcanopy {

namespace {

// Element k of a daily column; MISSING_VALUE when a stage appended fewer.
double element(const Column& column, std::size_t k) {
  return k < column.size() ? column[k] : MISSING_VALUE;
}

}  // namespace

bool write_conductance_table(const std::string& path, const DailyDataSet& daily) {
  OutputFile file(path);
  if (!file.is_open()) return report_output_failure(file, path, "Output file could not opened.\n");
  file.print("Date ,WUE ,LUE ,canopy_height ,d ,z0 ,stand_density ,gs_ref ,m ,R2 \n");
  file.print(
      "--, umol mmol-1,  umol umol-1, m, m, m, trees ha-1, mmol m-2 s-1, mmol m-2 s-1 "
      "ln(kPa)-1, --\n");
  // The daily stages append their whole-period value after the days, so the
  // last element of each column is the "Annual" row.
  const std::size_t rows = daily.gs_ref.size();
  const auto print_cells = [&file, &daily](std::size_t k) {
    file.print(", %lf, %lf, %lf, %lf, %lf, %lf, %lf, %lf, %lf\n", cell(element(daily.WUE, k)),
               cell(element(daily.LUE, k)), cell(element(daily.canopy_height, k)),
               cell(element(daily.d, k)), cell(element(daily.z0, k)),
               cell(element(daily.stand_density, k)), cell(element(daily.gs_ref, k)),
               cell(element(daily.m, k)), cell(element(daily.R2, k)));
  };
  for (std::size_t k = 1; k < rows; ++k) {
    file.print("%d", static_cast<int>(k));
    print_cells(k - 1);
  }
  if (rows > 0) {
    file.print("Annual");
    print_cells(rows - 1);
  }
  return file.commit() || report_output_failure(file, path, "Output file could not opened.\n");
}

}  // namespace fluxcanopy
