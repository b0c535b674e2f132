// The constants of the leaf and canopy physiology, each defined once.
// Plain values only: this header is also read by the vector lanes, which
// must include no function.
#pragma once

#include "core/physical_constants.h"

namespace fluxcanopy {

namespace photosynthesis {
inline constexpr double kGasConstant = 8.314;            // R, J mol-1 K-1
inline constexpr double kReferenceTemperature = 298.15;  // 25 degree C, K
using physical::kZeroCelsius;
inline constexpr double kOxygen = 20500.0;           // O2 partial pressure, Pa
inline constexpr double kSpectralCorrection = 0.85;  // 1 - f, f = 0.15 (de Pury and Farquhar 1997)
inline constexpr double kCoLimitation = 0.98;        // curvature of the Wc/Wj co-limitation
inline constexpr double kDarkRespirationRatio = 0.0089;  // Rd25 / Vcmax25 (--)
inline constexpr double kTheta = 0.7;                    // curvature of J (--)
// Collatz et al. (1992) C4 model.
inline constexpr double kC4QuantumEfficiency = 0.0536;  // alpha (mol mol-1)
inline constexpr double kC4Curvature = 0.83;    // smooth minimum of light and Rubisco limits
inline constexpr double kC4InitialSlope = 0.7;  // k at 25 degree C (mol m-2 s-1)
inline constexpr double kC4CurvatureAp = 0.93;  // curvature of the C4 CO2 limit (--)
}  // namespace photosynthesis

namespace stomata {
inline constexpr double kStomatalDiffusivityRatio = 1.647;  // water vapour / CO2, stomata
inline constexpr double kBoundaryDiffusivityRatio = 0.7299270072992701;  // 1/1.37, boundary layer
inline constexpr double kMolarMassRatio = 0.6215469613259669;            // water / dry air (--)
}  // namespace stomata

// The coupled leaf solution.
inline constexpr double kCiTolerance = 1.0;  // ppm: a fixed-point pass moving Ci less has converged
inline constexpr int kMaxFixedPointPasses = 10;    // passes before the analytical solution
inline constexpr double kMaxForwardCiRatio = 1.5;  // forward form: largest accepted Ci/Ca
inline constexpr double kMinRejectionRate =
    -10.0;  // inverse form: limiting rates below are rejected
// The two marker values of the solver: no C4 root, and the transpiration of
// a record rejected by the inverse solution.
inline constexpr double kNoC4Root = -999.999;
inline constexpr double kRejectedTranspiration = -9999.99;

}  // namespace fluxcanopy
