// The run driver: one pass from the command line to the output files.
#pragma once

namespace fluxcanopy {

// Runs the whole job for the given command line; returns the process exit
// status (0 when the run did everything it was asked).
int run(int argc, char** argv);

}  // namespace fluxcanopy
