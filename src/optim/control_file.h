// Reader of the SCE-UA control file: the optimizer's control values, the
// initial value and bounds of every fitted parameter, the objective selector,
// the synthetic-observation flag, the full model parameter line and the list
// tying fitted parameters to model positions.
//
// Layout (free-text lines are headings, read and dropped):
//   1  free text
//   2  maxn kstop pcento ngs nopt ideflt
//   3  free text
//   4  npg nps nspl mings iniflg iprint   (read only when ideflt is 1)
//   5  free text
//   6 .. 5+nopt  initial value, lower bound, upper bound
//   free text; five integers: three unused, objective kind, synthetic flag
//   free text; parameter line (reals separated by spaces)
//   free text; index line (1-based model positions separated by spaces)
// Numeric lines are read like C formatted input: values may be split over
// lines, and the white space after the last value (blank lines included) is
// swallowed.
#pragma once

#include <string>
#include <vector>

#include "optim/inversion_data.h"
#include "optim/sceua.h"

namespace fluxcanopy {

enum class ControlFileStatus {
  kRead,       // read and usable; the optimizer and the data were filled
  kNotOpened,  // "Input file could not opened." was printed; nothing changed
  kRejected,   // "error in sce_setting_input." and the reason were printed
};

// Reads the control file at `path` into `optimizer` (control values, a, bl,
// bu, bl_file, bu_file, objective_kind) and `data` (parameter_line,
// index_list). With the synthetic-observation flag set and model inputs
// present, `synthetic_model` is run once with the parameter line and its two
// outputs replace data.observations. Prints
// "ENTER THE SCEIN SUBROUTINE --- " first. A rejected file changes nothing.
// What a reading of the control file would give, without printing and
// without touching an optimizer: for the checks made before a run starts.
struct ControlFileProbe {
  bool opened = false;
  std::string open_failure;         // the system's reason when not opened
  std::string rejection;            // why the file is unusable; empty when usable
  int nopt = 0;                     // fitted parameters
  std::size_t parameter_count = 0;  // entries of the model parameter line
  std::vector<double> lower;        // bounds of each fitted parameter, in fitting order
  std::vector<double> upper;
  std::vector<int> bound_lines;  // file line (from 1) of each parameter's bound line
  std::vector<int> index_list;   // model position (from 1) of each fitted parameter
};
ControlFileProbe probe_control_file(const std::string& path);

ControlFileStatus scein(const std::string& path, SceUaOptimizer& optimizer, InversionData& data,
                        const CanopyModelCallback& synthetic_model);

}  // namespace fluxcanopy
