// The objective models as every evaluation computed them before the
// per-window terms: each record rebuilt and run through the per-record
// canopy models (run_big_leaf, run_two_leaf, run_multilayer,
// solve_leaf_given_assimilation). Kept as the reference that the benchmarks
// time the fast evaluation against and that the identity test compares it
// with, value for value; and the light threshold of the effective big-leaf
// step in its plain form.
#pragma once

#include <vector>

#include "physiology/canopy_runs.h"

namespace fluxcanopy::reference {

void assimilation_objective_model(const std::vector<double>& parameters, const ModelInput& input,
                                  ModelOutput& output, const ModelConfiguration& config);
void stomatal_objective_model(const std::vector<double>& parameters, const ModelInput& input,
                              ModelOutput& output, const ModelConfiguration& config);

// The light threshold of the effective big-leaf step as a plain grid search
// (every grid point summed over every pair).
double light_threshold(const std::vector<double>& gpp, const std::vector<double>& apar,
                       double fraction);

}  // namespace fluxcanopy::reference
