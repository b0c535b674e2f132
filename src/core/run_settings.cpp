#include "core/run_settings.h"

#ifndef FLUXCANOPY_DEFAULT_DIR
#define FLUXCANOPY_DEFAULT_DIR "example"
#endif

namespace fluxcanopy {

std::string default_directory() { return FLUXCANOPY_DEFAULT_DIR; }

}  // namespace fluxcanopy
