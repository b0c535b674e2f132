// fluxcanopy-import's run: reads every input file, converts it, and only when
// all inputs converted writes the site-year files. Warnings, errors and the
// summary go to standard error; standard output carries only --help and
// --version.
#pragma once

#include <string>
#include <vector>

namespace fluxcanopy::importer {

// `arguments` without the program name. Returns the exit status: 0 written,
// 1 an input could not be converted or a file not written, 2 a usage error.
int run_import(const std::vector<std::string>& arguments);

}  // namespace fluxcanopy::importer
