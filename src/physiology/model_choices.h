// The model choices of a run as the physiology names them: which stomatal
// model, which photosynthesis model and which canopy structure. The
// settings file holds them as integers (StomatalModel, PhotosynthesisFunctions,
// CanopyStructure); make_model_configuration converts them once. Plain
// enumerations only: this header is also read by the vector lanes.
#pragma once

namespace fluxcanopy {

// StomatalModel of the settings.
enum class StomatalModel : int {
  kBallBerry = 0,  // Ball, Woodrow and Berry (1987)
  kLeuning = 1,    // Leuning (1995)
};

}  // namespace fluxcanopy
