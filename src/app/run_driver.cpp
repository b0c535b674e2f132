#include "app/run_driver.h"

namespace fluxcanopy {

int run(int, char**) { return 0; }

}  // namespace fluxcanopy
