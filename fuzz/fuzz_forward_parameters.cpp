// Fuzz target of the forward parameter reader: any bytes must read into day
// lines of at most six parameters, none of them nan or inf.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "io/forward_parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fluxcanopy;
  const std::string path = fuzz::input_file(data, size);
  DayParameters days;
  fuzz::require(read_forward_parameters(path, days), "the file opens");
  for (const std::vector<double>& day : days) {
    fuzz::require(day.size() <= 6, "a day holds at most six parameters");
    for (double value : day) fuzz::require(fuzz::is_finite(value), "no nan or inf is stored");
  }
  return 0;
}
