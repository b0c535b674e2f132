// Physical constants shared by the data preparation and the physiology,
// each defined once. Plain values only: the vector lanes read this header
// too.
#pragma once

namespace fluxcanopy::physical {

inline constexpr double kZeroCelsius = 273.15;    // K
inline constexpr double kPhotonsPerJoule = 4.58;  // umol J-1 of photosynthetically active light

}  // namespace fluxcanopy::physical
