// Fuzz target of the importer's reader of FLUXNET2015/ONEFlux files and of
// the conversion of their records.
#include <cstddef>
#include <cstdint>

#include "archive_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fluxcanopy::fuzz::fuzz_archive(data, size, fluxcanopy::importer::ArchiveLayout::kFluxnet);
  return 0;
}
