#include "app/settings.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "io/text_lines.h"

namespace fluxcanopy {

namespace {

enum class Kind { kInteger, kReal, kTruncatedReal, kPath, kSeed };

struct Key {
  const char* name;
  Kind kind;
  void* field;
};

// The keys in the order they are tested: the first key a line begins with wins
// ("OmegaOptimization" before "Omega"). `RandomSeed` comes last.
std::vector<Key> keys_of(RunSettings& s) {
  return {
      {"Latitude", Kind::kReal, &s.Latitude},
      {"Longitude", Kind::kReal, &s.Longitude},
      {"Elevation", Kind::kReal, &s.Elevation},
      {"CanopyHeight", Kind::kReal, &s.CanopyHeight},
      {"MeasurementHeight", Kind::kReal, &s.MeasurementHeight},
      {"RunPerDay", Kind::kInteger, &s.RunPerDay},
      {"WindowSize_optimization", Kind::kInteger, &s.WindowSize_optimization},
      {"WindowSize_conductance", Kind::kInteger, &s.WindowSize_conductance},
      {"ForwarmdMode", Kind::kInteger, &s.ForwarmdMode},
      {"CanopyStructure", Kind::kInteger, &s.CanopyStructure},
      {"StomatalModel", Kind::kInteger, &s.StomatalModel},
      {"PhotosynthesisFunctions", Kind::kInteger, &s.PhotosynthesisFunctions},
      {"Energy_Balance", Kind::kInteger, &s.Energy_Balance},
      {"Soil_Evaporation", Kind::kInteger, &s.Soil_Evaporation},
      {"UseAPAR", Kind::kInteger, &s.UseAPAR},
      {"UseKB_inverse", Kind::kInteger, &s.UseKB_inverse},
      {"Filling", Kind::kInteger, &s.Filling},
      {"PrecipitationFilter", Kind::kInteger, &s.PrecipitationFilter},
      {"UstarThreshold", Kind::kReal, &s.UstarThreshold},
      {"OmegaOptimization", Kind::kInteger, &s.OmegaOptimization},
      {"Omega", Kind::kReal, &s.Omega},
      {"Shape", Kind::kTruncatedReal, &s.Shape},
      {"leaf_scatter_PAR", Kind::kReal, &s.leaf_scatter_PAR},
      {"leaf_scatter_NIR", Kind::kReal, &s.leaf_scatter_NIR},
      {"soil_reflectance_PAR", Kind::kReal, &s.soil_reflectance_PAR},
      {"soil_reflectance_NIR", Kind::kReal, &s.soil_reflectance_NIR},
      {"Kn", Kind::kReal, &s.Kn},
      {"SceUaItteration_all", Kind::kInteger, &s.SceUaItteration_all},
      {"SceUaItteration_each", Kind::kInteger, &s.SceUaItteration_each},
      {"SCE-UA", Kind::kPath, &s.SCE_UA},
      {"met", Kind::kPath, &s.met},
      {"out_dir", Kind::kPath, &s.out_dir},
      {"forward_prm", Kind::kPath, &s.forward_prm},
      {"RandomSeed", Kind::kSeed, &s.RandomSeed},
      {"Threads", Kind::kInteger, &s.Threads},
      {"IndependentWindows", Kind::kInteger, &s.IndependentWindows},
  };
}

// `atof` truncated toward zero, held in the range of int.
int truncate_to_int(double value) {
  if (!(value > INT_MIN)) return INT_MIN;
  if (!(value < INT_MAX)) return INT_MAX;
  return static_cast<int>(value);
}

void apply_value(const Key& key, const std::string& value) {
  switch (key.kind) {
    case Kind::kInteger:
      *static_cast<int*>(key.field) = parse_integer(value);
      break;
    case Kind::kReal:
      // `atof` semantics; a non-finite value is kept as written (validation
      // of the numeric range happens in validate_settings).
      *static_cast<double*>(key.field) = std::strtod(value.c_str(), nullptr);
      break;
    case Kind::kTruncatedReal:
      *static_cast<int*>(key.field) = truncate_to_int(std::strtod(value.c_str(), nullptr));
      break;
    case Kind::kPath:
      *static_cast<std::string*>(key.field) = value.substr(0, value.find('\n'));
      break;
    case Kind::kSeed:
      *static_cast<std::optional<long long>*>(key.field) = std::strtoll(value.c_str(), nullptr, 10);
      break;
  }
}

// Applies one line, given with its line feed when the file had one.
void apply_line(std::string line, std::vector<Key>& keys) {
  if (line.size() < 2) return;
  if (line.compare(0, 2, "//") == 0) return;
  const std::size_t comment = line.find("//");
  if (comment != std::string::npos) line.erase(comment);
  for (const Key& key : keys) {
    const std::size_t length = std::char_traits<char>::length(key.name);
    if (line.compare(0, length, key.name) != 0) continue;
    std::string value = line.size() > length + 1 ? line.substr(length + 1) : std::string();
    std::string squeezed;
    for (char c : value)
      if (!is_blank_byte(c)) squeezed.push_back(c);
    apply_value(key, squeezed);
    return;
  }
}

}  // namespace

bool read_settings(const std::string& path, RunSettings& settings) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::printf("Input parameter file could not opened.\n");
    return false;
  }
  std::vector<Key> keys = keys_of(settings);
  LineReader reader(in);
  std::string line;
  bool had_newline = false;
  while (reader.next(line, had_newline)) {
    if (had_newline) line.push_back('\n');
    apply_line(line, keys);
  }
  return true;
}

namespace {

template <typename T>
std::string rejection(const char* key, T value, const char* expected) {
  std::ostringstream out;
  out << "Invalid setting " << key << " = " << value << ": " << expected << ".";
  return out.str();
}

}  // namespace

std::string validate_settings(const RunSettings& s) {
  if (s.Shape < 0 || s.Shape > 2) return rejection("Shape", s.Shape, "expected 0, 1 or 2");
  const int pf = s.PhotosynthesisFunctions;
  if (!((pf >= 0 && pf <= 5) || pf == 10))
    return rejection("PhotosynthesisFunctions", pf, "expected 0 to 5 or 10");
  if (s.CanopyStructure < 0 || s.CanopyStructure > 3)
    return rejection("CanopyStructure", s.CanopyStructure, "expected 0 to 3");
  if (s.UseAPAR < 0 || s.UseAPAR > 5) return rejection("UseAPAR", s.UseAPAR, "expected 0 to 5");
  if (s.StomatalModel < 0 || s.StomatalModel > 1)
    return rejection("StomatalModel", s.StomatalModel, "expected 0 or 1");
  if (s.RunPerDay < 1) return rejection("RunPerDay", s.RunPerDay, "expected at least 1");
  if (s.WindowSize_optimization < 1)
    return rejection("WindowSize_optimization", s.WindowSize_optimization, "expected at least 1");
  if (s.WindowSize_conductance < 1)
    return rejection("WindowSize_conductance", s.WindowSize_conductance, "expected at least 1");
  if (!(s.MeasurementHeight > 0) || !std::isfinite(s.MeasurementHeight))
    return rejection("MeasurementHeight", s.MeasurementHeight, "expected a height above 0 m");
  if (!(s.CanopyHeight > 0) || !std::isfinite(s.CanopyHeight))
    return rejection("CanopyHeight", s.CanopyHeight, "expected a height above 0 m");
  if (s.Threads < 0)
    return rejection("Threads", s.Threads, "expected 0 (all hardware threads) or more");
  if (s.IndependentWindows < 0 || s.IndependentWindows > 1)
    return rejection("IndependentWindows", s.IndependentWindows, "expected 0 or 1");
  return {};
}

}  // namespace fluxcanopy
