#include "physiology/model_configuration.h"

#include "core/run_settings.h"
#include "physiology/leaf_photosynthesis.h"

namespace fluxcanopy {

ModelConfiguration make_model_configuration(const RunSettings& settings) {
  ModelConfiguration c;
  c.PhotosynthesisFunctions = settings.PhotosynthesisFunctions;
  c.C3 = settings.PhotosynthesisFunctions != photosynthesis::kC4Variant ? 1 : 0;
  c.stomatal_model = static_cast<StomatalModel>(settings.StomatalModel);
  c.CanopyStructure = settings.CanopyStructure;
  c.leaf_scatter_PAR = settings.leaf_scatter_PAR;
  c.soil_reflectance_PAR = settings.soil_reflectance_PAR;
  c.Omega = settings.Omega;
  c.OmegaOptimization = settings.OmegaOptimization;
  c.Kn = settings.Kn;
  c.layer_thickness = 1.0;
  c.diffuse_extinction = 0.719;
  c.RunPerDay = settings.RunPerDay;
  c.Filling = settings.Filling;
  c.forward_mode = settings.ForwarmdMode;
  c.UseKB_inverse = settings.UseKB_inverse;
  c.biochemistry = select_biochemistry(settings.PhotosynthesisFunctions);
  c.compensation_point = select_compensation_point(settings.PhotosynthesisFunctions);
  return c;
}

}  // namespace fluxcanopy
