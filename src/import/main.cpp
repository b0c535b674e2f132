#include <string>
#include <vector>

#include "import/importer.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return fluxcanopy::importer::run_import(arguments);
}
