// The inversion's working data (the current window's model inputs and
// observations, and the control file's full parameter line and index list),
// and the shape of the canopy-model callback that the objective evaluates.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "physiology/canopy_runs.h"

namespace fluxcanopy {

// A canopy model as the objective sees it: (model parameter vector, the
// window's 25 input series, the two output series to fill).
using CanopyModelCallback =
    std::function<void(const std::vector<double>&, const ModelInput&, ModelOutput&)>;

struct InversionData {
  std::vector<double> parameter_line;  // full model parameter vector of the control file
  std::vector<int> index_list;         // 1-based model position of each fitted parameter
  std::vector<std::string> dates;      // Date text of every half-hour of the window
  ModelInput model_inputs;             // the 25 input series of the window
  // Observation series over the same half-hours: 0 = GPP (umol m-2 s-1),
  // 1 = Ec (mg m-2 s-1).
  std::array<std::vector<double>, 2> observations;
};

}  // namespace fluxcanopy
