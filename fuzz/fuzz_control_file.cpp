// Fuzz target of the SCE-UA control file reader: any bytes must give a
// usable control (one initial value and bound pair per fitted parameter,
// finite, ordered, indices inside the parameter line, a population within
// the optimizer's limits) or a rejection, the check made before a run must
// agree with the reading, and a short search with the control values read
// must end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/missing_value.h"
#include "fuzz_input.h"
#include "optim/control_file.h"
#include "optim/inversion_data.h"
#include "optim/sceua.h"

namespace {

// Evaluations of the search run on a usable control file; enough for a few
// loops of a small population.
constexpr int kSearchBudget = 300;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fluxcanopy;
  using fuzz::require;
  const std::string path = fuzz::input_file(data, size);
  const ControlFileProbe probe = probe_control_file(path);
  require(probe.opened, "the file opens");

  SceUaOptimizer optimizer(MISSING_VALUE);
  InversionData inversion;
  const ControlFileStatus status = scein(path, optimizer, inversion, nullptr);
  require(status != ControlFileStatus::kNotOpened, "the file opens");
  require((status == ControlFileStatus::kRead) == probe.rejection.empty(),
          "the check before a run agrees with the reading");
  if (status != ControlFileStatus::kRead) return 0;

  const auto nopt = static_cast<std::size_t>(optimizer.nopt);
  require(optimizer.nopt >= 1 && optimizer.a.size() == nopt && optimizer.bl.size() == nopt &&
              optimizer.bu.size() == nopt,
          "one initial value and one bound pair per fitted parameter");
  for (std::size_t j = 0; j < nopt; ++j) {
    require(fuzz::is_finite(optimizer.a[j]) && fuzz::is_finite(optimizer.bl[j]) &&
                fuzz::is_finite(optimizer.bu[j]) &&
                fuzz::is_finite(optimizer.bu[j] - optimizer.bl[j]),
            "no nan or inf is stored");
    require(optimizer.bl[j] <= optimizer.bu[j], "bounds are ordered");
  }
  for (double value : inversion.parameter_line)
    require(fuzz::is_finite(value), "no nan or inf is stored");
  require(inversion.index_list.size() >= nopt, "an index per fitted parameter");
  for (int index : inversion.index_list) {
    require(index >= 1 && static_cast<std::size_t>(index) <= inversion.parameter_line.size(),
            "indices lie inside the parameter line");
  }
  require(optimizer.ngs >= 1 && optimizer.npg >= 1 &&
              static_cast<long long>(optimizer.ngs) * optimizer.npg <= 1320,
          "the population stays within the optimizer's limit");
  require(optimizer.nps >= 1 && optimizer.nps <= optimizer.npg, "a subcomplex fits its complex");
  // mings may exceed ngs (when check 7 resets ngs to 2): complexes are then
  // never dropped, which is harmless.
  require(optimizer.mings >= 1, "at least one complex is kept");

  // A short search on a bowl centred inside the bounds.
  optimizer.maxn = std::min(optimizer.maxn, kSearchBudget);
  optimizer.add_seeds(1, false, 1);
  const auto bowl = [&](std::span<const double> x) {
    double sum = 0.0;
    for (std::size_t j = 0; j < x.size(); ++j) {
      const double centre = 0.5 * optimizer.bl_file[j] + 0.5 * optimizer.bu_file[j];
      const double width = optimizer.bu_file[j] - optimizer.bl_file[j];
      const double u = width > 0.0 ? (x[j] - centre) / width : 0.0;
      sum += u * u;
    }
    return sum;
  };
  optimizer.sceua(0, bowl);
  require(optimizer.best_point.size() == nopt, "the search gives a point");
  return 0;
}
