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

// PhotosynthesisFunctions of the settings: the six C3 temperature-response
// variants (c3_variants.h) and the C4 model.
enum class PhotosynthesisVariant : int {
  kDePuryFarquhar1997 = 0,
  kBernacchi2001 = 1,
  kVonCaemmerer2009 = 2,
  kCollatz1991 = 3,
  kKosugi2003 = 4,
  kKattgeKnorr2007 = 5,
  kC4Collatz1992 = 10,  // C4 leaves of Collatz et al. (1992)
};

// CanopyStructure of the settings.
enum class Canopy : int {
  kBigLeaf = 0,         // one big leaf
  kTwoLeaf = 1,         // sunlit and shaded big leaves
  kLayers = 2,          // one leaf class per layer
  kSunShadeLayers = 3,  // sunlit and shaded leaves per layer
};

}  // namespace fluxcanopy
