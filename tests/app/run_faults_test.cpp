// Faults that hit a run from outside, each through the real executable: a
// full disk and a file-size limit in the middle of writing, a kill at several
// moments, two runs into one output directory, settings that ask for absurd
// work, and inputs far larger than a year. Afterwards every output table is
// absent, the earlier complete table, or the run's complete table: never
// truncated, never a mix of two runs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/control_files.h"
#include "support/program_runs.h"
#include "support/temp_dir.h"

namespace fluxcanopy {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::read_file;
using testing::StartedProgram;
using testing::TempDir;

const std::string kProgram = FLUXCANOPY_BINARY_DIR "/fluxcanopy";
const fs::path kExample = fs::path(FLUXCANOPY_SOURCE_DIR) / "example" / "example_site.csv";
constexpr int kRecordsPerDay = 48;
constexpr const char* kExampleSite =
    "Latitude 64.866\nLongitude -147.8555306\nElevation 166\nCanopyHeight 3.0\n"
    "MeasurementHeight 6.0\n";
const std::string kPhysical = "site.Inv.Physical_30Hours.csv";

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's shadow memory and quarantine of freed blocks.
constexpr long kMemoryFactor = 4;
#else
constexpr long kMemoryFactor = 1;
#endif
constexpr long kMegabyte = 1024 * 1024;

std::vector<std::string> example_lines() {
  static const std::vector<std::string> lines = [] {
    std::istringstream in(read_file(kExample.string()));
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }();
  return lines;
}

// The two header lines and the records of days first..last of the example.
std::string example_days(int first, int last) {
  const std::vector<std::string>& lines = example_lines();
  std::string text = lines[0] + "\n" + lines[1] + "\n";
  for (int day = first; day <= last; ++day)
    for (int r = 0; r < kRecordsPerDay; ++r)
      text += lines[2 + (day - 1) * kRecordsPerDay + r] + "\n";
  return text;
}

// A four-day inversion of the example with a short search, writing into
// out/; `extra` settings lines and `control` replace the defaults.
std::string write_inversion(const TempDir& dir, int seed, const std::string& extra = "",
                            const std::string& control = testing::short_search_control(200)) {
  dir.write("site.csv", example_days(181, 184));
  dir.write("control.dat", control);
  return dir.write("settings.txt", std::string(kExampleSite) +
                                       "met site.csv\n"
                                       "out_dir out\nSCE-UA control.dat\nRandomSeed " +
                                       std::to_string(seed) + "\n" + extra);
}

using Tables = std::map<std::string, std::string>;  // file name -> bytes

Tables tables_in(const fs::path& directory) {
  Tables tables;
  if (!fs::is_directory(directory)) return tables;
  for (const auto& entry : fs::directory_iterator(directory))
    tables[entry.path().filename().string()] = read_file(entry.path().string());
  return tables;
}

// Names only (the test that watches for them polls fast).
std::vector<std::string> temporary_files(const fs::path& directory) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(directory, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos) found.push_back(name);
  }
  return found;
}

// The tables of an undisturbed run with `seed`, and how long it took.
struct Reference {
  Tables tables;
  double seconds = 0.0;
};

const Reference& reference(int seed, const std::string& extra = "") {
  static std::map<std::pair<int, std::string>, Reference> references;
  const auto key = std::make_pair(seed, extra);
  if (auto found = references.find(key); found != references.end()) return found->second;
  TempDir dir;
  write_inversion(dir, seed, extra);
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun run =
      testing::run_program(kProgram, "--quiet settings.txt", dir.path().string());
  Reference result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run.status, 0) << run.err;
  result.tables = tables_in(dir.path() / "out");
  EXPECT_EQ(result.tables.size(), 7u);
  return references[key] = result;
}

// Every table present is one of the complete tables offered.
void expect_whole_tables(const fs::path& out, const std::vector<const Tables*>& complete) {
  for (const auto& [name, bytes] : tables_in(out)) {
    if (name.find(".tmp") != std::string::npos) continue;
    bool whole = false;
    for (const Tables* tables : complete) {
      const auto table = tables->find(name);
      whole |= table != tables->end() && table->second == bytes;
    }
    EXPECT_TRUE(whole) << name << " is not a complete table of either run (" << bytes.size()
                       << " bytes)";
  }
}

std::size_t pages(std::size_t bytes) { return (bytes + 4095) / 4096; }

// --- A write that fails midway -------------------------------------------

struct WriteFault {
  const char* name;
  // Runs the program on the inversion in `dir` and returns its run; the
  // physical table is the one that cannot be written.
  std::function<ProgramRun(const TempDir& dir)> run;
  const char* reason;  // the system's reason on standard error
};

const std::string kEarlierPhysical = "the physical table of an earlier run\n";

std::vector<WriteFault> write_faults() {
  return {
      {"a file-size limit between the sizes of two tables",
       [](const TempDir& dir) {
         const Tables& complete = reference(5).tables;
         const rlim_t limit =
             (complete.at(kPhysical).size() +
              complete.at("site.Inv.Physiological_30Hours_BallBerry_dPF1997.big_mw008.csv")
                  .size()) /
             2;
         StartedProgram program(kProgram, {"--quiet", "settings.txt"}, dir.path().string(), [=] {
           const rlimit size{limit, limit};
           setrlimit(RLIMIT_FSIZE, &size);
         });
         return program.wait();
       },
       "File too large"},
      {"a full disk (a small file system in a mount namespace of its own)",
       [](const TempDir& dir) {
         // Room for every table but half the physical one, a page per file.
         std::size_t room = 1;  // the earlier physical table
         for (const auto& [name, bytes] : reference(5).tables)
           room += name == kPhysical ? pages(bytes.size()) / 2 : pages(bytes.size());
         // The mount exists only in the namespace, so the script copies the
         // tables out before it ends.
         fs::create_directories(dir.path() / "after");
         dir.write("earlier.csv", kEarlierPhysical);
         dir.write("full_disk.sh", "mount -t tmpfs -o size=" + std::to_string(room * 4) +
                                       "k tmpfs out || exit 99\n"
                                       "cp earlier.csv 'out/" +
                                       kPhysical + "'\n'" + kProgram +
                                       "' --quiet settings.txt\n"
                                       "status=$?\ncp -a out/. after/\nexit $status\n");
         return testing::run_program("/usr/bin/unshare",
                                     "--mount --propagation private sh full_disk.sh",
                                     dir.path().string());
       },
       "No space left on device"},
  };
}

TEST(RunFaults, AWriteThatFailsMidwayReplacesNothing) {
  for (const WriteFault& fault : write_faults()) {
    SCOPED_TRACE(fault.name);
    TempDir dir;
    write_inversion(dir, 5);
    fs::create_directories(dir.path() / "out");
    dir.write("out/" + kPhysical, kEarlierPhysical);
    const ProgramRun run = fault.run(dir);
    if (run.status == 99 || run.err.rfind("unshare:", 0) == 0) {
      std::printf("skipped '%s': no tmpfs can be mounted here (needs root)\n", fault.name);
      continue;
    }
    const fs::path out =
        fs::exists(dir.path() / "after") ? dir.path() / "after" : dir.path() / "out";
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("Output file could not opened."), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("fluxcanopy: error: cannot write output file: out/" + kPhysical + ": " +
                           fault.reason),
              std::string::npos)
        << run.err;
    EXPECT_EQ(read_file((out / kPhysical).string()), kEarlierPhysical);
    EXPECT_TRUE(temporary_files(out).empty());
    // The tables written before and after the failure are complete.
    Tables expected = reference(5).tables;
    expected[kPhysical] = kEarlierPhysical;
    expect_whole_tables(out, {&expected});
    EXPECT_EQ(tables_in(out).size(), 7u);
  }
}

TEST(RunFaults, AnOutputLinkedToDevFullIsReplacedByTheCompleteTable) {
  // The table is written beside its final name and renamed over it, so a
  // link at the final name is replaced and its target never written.
  TempDir dir;
  write_inversion(dir, 5);
  fs::create_directories(dir.path() / "out");
  fs::create_symlink("/dev/full", dir.path() / "out" / kPhysical);
  const ProgramRun run =
      testing::run_program(kProgram, "--quiet settings.txt", dir.path().string());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::is_symlink(dir.path() / "out" / kPhysical));
  EXPECT_EQ(read_file(dir.file("out/" + kPhysical)), reference(5).tables.at(kPhysical));
}

// --- A run killed at several moments -------------------------------------

struct Kill {
  int signal_number;
  double moment;      // share of an undisturbed run's duration
  const char* extra;  // settings lines of the run
};

// Windows fitted on two threads: the signal may reach a worker thread.
const char* const kThreaded = "Threads 2\nIndependentWindows 1\n";

TEST(RunFaults, AKilledRunLeavesOnlyCompleteTables) {
  const Reference& earlier = reference(6);  // an earlier run's tables in out/
  const std::vector<Kill> kills = {
      {SIGTERM, 0.05, ""},       {SIGTERM, 0.3, ""},       {SIGTERM, 0.6, ""},
      {SIGTERM, 0.9, ""},        {SIGINT, 0.5, ""},        {SIGKILL, 0.2, ""},
      {SIGKILL, 0.5, ""},        {SIGKILL, 0.85, ""},      {SIGTERM, 0.4, kThreaded},
      {SIGTERM, 0.8, kThreaded}, {SIGKILL, 0.6, kThreaded}};
  for (const Kill& kill : kills) {
    SCOPED_TRACE(std::string(strsignal(kill.signal_number)) + " at " + std::to_string(kill.moment) +
                 " " + kill.extra);
    const Reference& complete = reference(5, kill.extra);
    TempDir dir;
    write_inversion(dir, 5, kill.extra);
    fs::create_directories(dir.path() / "out");
    for (const auto& [name, bytes] : earlier.tables) dir.write("out/" + name, bytes);
    StartedProgram program(kProgram, {"--quiet", "settings.txt"}, dir.path().string());
    std::this_thread::sleep_for(std::chrono::duration<double>(kill.moment * complete.seconds));
    program.send(kill.signal_number);
    const ProgramRun run = program.wait();
    if (program.signal() == 0) {
      EXPECT_EQ(run.status, 0) << "the run ended before the signal: " << run.err;
    } else {
      EXPECT_EQ(program.signal(), kill.signal_number);
    }
    expect_whole_tables(dir.path() / "out", {&earlier.tables, &complete.tables});
    EXPECT_EQ(tables_in(dir.path() / "out").size() - temporary_files(dir.path() / "out").size(),
              7u);
    if (kill.signal_number != SIGKILL) {
      EXPECT_TRUE(temporary_files(dir.path() / "out").empty());
    }
  }
}

TEST(RunFaults, SigtermWhileATableIsWrittenRemovesItsTemporaryFile) {
  // A forward run writes two tables of about 1 MB per 60 days; the test
  // watches for a temporary file, stops the program while it exists, and
  // sends SIGTERM then. A busy machine may finish a write between two looks,
  // so a run that was not caught is tried again on more days (longer writes);
  // every run, caught or not, must leave no temporary file.
  std::string caught;
  for (int attempt = 0, last_day = 180; attempt < 5 && caught.empty(); ++attempt) {
    SCOPED_TRACE("days 121-" + std::to_string(last_day));
    TempDir dir;
    dir.write("site.csv", example_days(121, last_day));
    fs::copy_file(fs::path(FLUXCANOPY_SOURCE_DIR) / "example" / "forward_parameters.csv",
                  dir.path() / "prm.csv");
    dir.write("settings.txt",
              std::string(kExampleSite) +
                  "met site.csv\nout_dir out\nForwarmdMode 1\nforward_prm prm.csv\n");
    StartedProgram program(kProgram, {"--quiet", "settings.txt"}, dir.path().string());
    const fs::path out = dir.path() / "out";
    while (caught.empty() && program.running()) {
      if (!fs::is_directory(out) || temporary_files(out).empty()) continue;
      program.send(SIGSTOP);
      const std::vector<std::string> found = temporary_files(out);
      if (!found.empty()) {
        caught = found.front();
        program.send(SIGTERM);
      }
      program.send(SIGCONT);
    }
    program.wait();
    if (!caught.empty()) {
      EXPECT_EQ(program.signal(), SIGTERM) << caught;
    }
    EXPECT_TRUE(temporary_files(out).empty()) << caught;
    last_day = std::min(365, last_day + 60);
  }
  EXPECT_FALSE(caught.empty()) << "no temporary file was seen in five runs";
}

// --- Two runs into one directory -----------------------------------------

TEST(RunFaults, TwoRunsIntoOneDirectoryEachWriteWholeTables) {
  const Reference& first = reference(5);
  const Reference& second = reference(6);
  TempDir dir;
  write_inversion(dir, 5);
  // The same data, control file and output names; the later seed wins.
  dir.write("settings6.txt", read_file(dir.file("settings.txt")) + "RandomSeed 6\n");
  StartedProgram run5(kProgram, {"--quiet", "settings.txt"}, dir.path().string());
  StartedProgram run6(kProgram, {"--quiet", "settings6.txt"}, dir.path().string());
  EXPECT_EQ(run5.wait().status, 0);
  EXPECT_EQ(run6.wait().status, 0);
  EXPECT_NE(first.tables.at(kPhysical), second.tables.at(kPhysical)) << "the runs must differ";
  expect_whole_tables(dir.path() / "out", {&first.tables, &second.tables});
  EXPECT_EQ(tables_in(dir.path() / "out").size(), 7u);
  EXPECT_TRUE(temporary_files(dir.path() / "out").empty());
}

// --- Settings that ask for absurd work -----------------------------------

struct AbsurdCase {
  const char* name;
  std::string settings;  // extra settings lines
  std::string control;   // control file
  int status;
  const char* err;  // text standard error must hold ("" for none)
};

std::string control_with(const std::string& control_values) {
  std::string text = testing::short_search_control(200);
  const std::size_t begin = text.find('\n') + 1;
  return text.replace(begin, text.find('\n', begin) - begin, control_values);
}

TEST(RunFaults, AbsurdSettingsEndClearlyOrStayBounded) {
  const std::string control = testing::short_search_control(200);
  const std::vector<AbsurdCase> cases = {
      {"RunPerDay 10^9", "RunPerDay 1000000000\n", control, 1,
       "invalid setting: settings.txt: Invalid setting RunPerDay = 1000000000: expected 1 to 1440"},
      {"WindowSize_optimization 10^6: one window holds the whole record",
       "WindowSize_optimization 1000000\n", control, 0, ""},
      {"WindowSize_conductance 10^6", "WindowSize_conductance 1000000\n", control, 0, ""},
      {"maxn 10^12: the search still ends when it converges", "",
       control_with("1000000000000  3  0.01  2  5  0"), 0, ""},
      {"ngs 10^6: the population falls back to 2 complexes", "",
       control_with("200  3  0.01  1000000  5  0"), 0, ""},
      {"nopt 2^31 - 1", "", control_with("200  3  0.01  2  2147483647  0"), 1,
       "control file rejected: control.dat: nopt = 2147483647: at most 49 parameters can be "
       "fitted"},
  };
  for (const AbsurdCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_inversion(dir, 5, c.settings, c.control);
    // A hang is stopped by the CPU-time limit and fails the case.
    StartedProgram program(kProgram, {"--quiet", "settings.txt"}, dir.path().string(), [] {
      const rlimit seconds{30, 30};
      setrlimit(RLIMIT_CPU, &seconds);
    });
    const ProgramRun run = program.wait();
    EXPECT_EQ(program.signal(), 0) << "ended by a signal: " << strsignal(program.signal());
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_LT(program.peak_memory(), 64 * kMegabyte * kMemoryFactor);
  }
}

// --- Inputs far larger than a year ---------------------------------------

TEST(RunFaults, LargeInputsStayWithinMemory) {
  TempDir dir;
  dir.write("settings.txt",
            std::string(kExampleSite) + "met site.csv\nout_dir out\nSCE-UA control.dat\n");
  dir.write("control.dat", testing::short_search_control(200));

  // Ten years: the example year again and again (its stamps run from day 1
  // to day 366.0, so each repeat is the next year).
  const std::vector<std::string>& lines = example_lines();
  {
    std::ofstream out(dir.file("site.csv"), std::ios::binary);
    out << lines[0] << "\n" << lines[1] << "\n";
    for (int year = 0; year < 10; ++year)
      for (std::size_t i = 2; i < lines.size(); ++i) out << lines[i] << "\n";
  }
  const long records = 10 * static_cast<long>(lines.size() - 2);
  StartedProgram ten_years(kProgram, {"--check", "settings.txt"}, dir.path().string());
  ProgramRun run = ten_years.wait();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("read " + std::to_string(records) + " records"), std::string::npos)
      << run.err;
  const long per_record = ten_years.peak_memory() / records;
  std::printf("ten years, %ld records: peak memory %.1f MB, %ld bytes per record\n", records,
              static_cast<double>(ten_years.peak_memory()) / kMegabyte, per_record);
  // --check prepares the data as a run does (about 920 bytes a record for
  // the prepared columns) besides the columns as read.
  EXPECT_LT(per_record, 1200 * kMemoryFactor);

  // One record line of 100 MB (fields beyond the flag are ignored).
  constexpr std::size_t kLineBytes = 100 * 1000 * 1000;
  {
    std::ofstream out(dir.file("site.csv"), std::ios::binary);
    out << lines[0] << "\n" << lines[1] << "\n";
    for (int r = 0; r < kRecordsPerDay; ++r) {
      out << lines[2 + r];
      if (r == 10) {
        const std::string fields(1000 * 1000, ',');
        for (std::size_t written = lines[12].size(); written < kLineBytes; written += fields.size())
          out << fields;
      }
      out << "\n";
    }
  }
  StartedProgram long_line(kProgram, {"--check", "settings.txt"}, dir.path().string());
  run = long_line.wait();
  EXPECT_EQ(long_line.signal(), 0);
  EXPECT_EQ(run.status, 0) << run.err;
  std::printf("a 100 MB line: peak memory %.1f MB\n",
              static_cast<double>(long_line.peak_memory()) / kMegabyte);
  EXPECT_LT(long_line.peak_memory(), static_cast<long>(3 * kLineBytes) * kMemoryFactor);
}

}  // namespace
}  // namespace fluxcanopy
