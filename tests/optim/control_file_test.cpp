#include "optim/control_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fluxcanopy {
namespace {

std::string write_control(const std::string& name, const std::string& text) {
  const std::filesystem::path dir =
      std::filesystem::path(FLUXCANOPY_BINARY_DIR) / "test_files" / "control_file";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A control file with six fitted parameters; `head` replaces lines 1-4.
std::string control_text(const std::string& line2, const std::string& line4,
                         const std::string& parameter_line = "60 1.8 0.55 9 0.01 1.5",
                         const std::string& index_line = "1 2 3 4 5 6",
                         const std::string& kinds = "0  0  0  1  0") {
  return "heading\n" + line2 + "\nheading\n" + line4 +
         "\nheading\n"
         "50  10  200\n"
         "2  1  3\n"
         "0.5  0.3  0.9\n"
         "8  2  20\n"
         "0.01  0.0001  0.1\n"
         "1  0.5  3\n"
         "heading\n" +
         kinds + "\nheading\n" + parameter_line + "\nheading\n" + index_line + "\n";
}

struct Read {
  ControlFileStatus status;
  std::string out;
  SceUaOptimizer opt;
  InversionData data;
};

Read read(const std::string& name, const std::string& text) {
  Read r{ControlFileStatus::kNotOpened, "", SceUaOptimizer(), InversionData()};
  const std::string path = write_control(name, text);
  testing::internal::CaptureStdout();
  r.status = scein(path, r.opt, r.data, nullptr);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

TEST(ControlFile, ReadsValuesBoundsAndLists) {
  const Read r = read("full.dat", control_text("300  5  0.001  2  6  1", "9  4  6  2  1  0"));
  ASSERT_EQ(r.status, ControlFileStatus::kRead) << r.out;
  EXPECT_EQ(r.out, "ENTER THE SCEIN SUBROUTINE --- \n");
  EXPECT_EQ(r.opt.maxn, 300);
  EXPECT_EQ(r.opt.pcento, 0.001);
  EXPECT_EQ(r.opt.npg, 9);
  EXPECT_EQ(r.opt.nps, 4);
  EXPECT_EQ(r.opt.nspl, 6);
  EXPECT_EQ(r.opt.iniflg, 1);
  EXPECT_EQ(r.opt.objective_kind, 1);
  EXPECT_EQ(r.opt.a, (std::vector<double>{50, 2, 0.5, 8, 0.01, 1}));
  EXPECT_EQ(r.opt.bl, (std::vector<double>{10, 1, 0.3, 2, 0.0001, 0.5}));
  EXPECT_EQ(r.opt.bu_file, (std::vector<double>{200, 3, 0.9, 20, 0.1, 3}));
  EXPECT_EQ(r.data.parameter_line, (std::vector<double>{60, 1.8, 0.55, 9, 0.01, 1.5}));
  EXPECT_EQ(r.data.index_list, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(ControlFile, DefaultsAndChecksOfTheControlValues) {
  struct Case {
    std::string line2, line4;
    int kstop, ngs, npg, nps, nspl, mings, iniflg;
  } cases[] = {
      // ideflt 0: line 4 is skipped whatever it holds.
      {"100  5  0.01  2  6  0", "garbage here", 5, 2, 13, 7, 13, 2, 0},
      // ideflt other than 0 and 1 counts as 0.
      {"100  5  0.01  3  6  7", "9  4  6  2  1  0", 5, 3, 13, 7, 13, 3, 0},
      {"100  0  0.01  2  6  0", "x", 5, 2, 13, 7, 13, 2, 0},
      {"100  20  0.01  2  6  0", "x", 5, 2, 13, 7, 13, 2, 0},
      {"100  19  0.01  2  6  0", "x", 19, 2, 13, 7, 13, 2, 0},
      // 200 x 13 exceeds 1320: back to two complexes.
      {"100  5  0.01  200  6  1", "13  7  13  2  0  0", 5, 2, 13, 7, 13, 2, 0},
      // nps above 50 becomes nopt + 1.
      {"100  5  0.01  2  6  1", "61  60  5  2  0  0", 5, 2, 61, 7, 5, 2, 0},
      // mings below 2 or above ngs becomes ngs; npg < 2 and nspl < 1 reset.
      {"100  5  0.01  4  6  1", "1  1  0  9  0  0", 5, 4, 13, 7, 13, 4, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    const Read r = read("defaults" + std::to_string(i++) + ".dat", control_text(c.line2, c.line4));
    ASSERT_EQ(r.status, ControlFileStatus::kRead) << r.out;
    EXPECT_EQ(r.opt.kstop, c.kstop) << c.line2;
    EXPECT_EQ(r.opt.ngs, c.ngs) << c.line2;
    EXPECT_EQ(r.opt.npg, c.npg) << c.line2;
    EXPECT_EQ(r.opt.nps, c.nps) << c.line2;
    EXPECT_EQ(r.opt.nspl, c.nspl) << c.line2;
    EXPECT_EQ(r.opt.mings, c.mings) << c.line2;
    EXPECT_EQ(r.opt.iniflg, c.iniflg) << c.line2;
  }
}

TEST(ControlFile, OnlyASpaceSeparatesParameterLineValues) {
  struct Case {
    std::string line;
    std::vector<double> values;
  } cases[] = {
      {"60 1.8 0.55 9 0.01 1.5", {60, 1.8, 0.55, 9, 0.01, 1.5}},
      {"60 1.8 0.55 9 0.01\t1.5", {60, 1.8, 0.55, 9, 0.01}},
      {"\t 60  1.8 0.55 9 0.01 1.5   ", {60, 1.8, 0.55, 9, 0.01, 1.5}},
  };
  for (const Case& c : cases) {
    const Read r =
        read("tab.dat", control_text("100  5  0.01  2  6  0", "x", c.line, "1 2 3 4 5 5"));
    EXPECT_EQ(r.data.parameter_line, c.values) << c.line;
  }
}

TEST(ControlFile, BlankLineAfterNumbersIsSwallowedAndCrlfAndBomIgnored) {
  // The blank line after line 2 is swallowed by the numeric read, so the
  // file is read exactly as without it.
  std::string text = control_text("100  5  0.01  2  6  1", "9  4  6  2  1  0");
  text.insert(text.find('\n', text.find("100")) + 1, "\n  \n");
  Read r = read("blank.dat", text);
  ASSERT_EQ(r.status, ControlFileStatus::kRead) << r.out;
  EXPECT_EQ(r.opt.npg, 9);
  EXPECT_EQ(r.data.index_list.size(), 6u);

  std::string crlf = "\xEF\xBB\xBF";
  for (char ch : control_text("100  5  0.01  2  6  1", "9  4  6  2  1  0")) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  r = read("crlf.dat", crlf);
  ASSERT_EQ(r.status, ControlFileStatus::kRead) << r.out;
  EXPECT_EQ(r.opt.maxn, 100);
  EXPECT_EQ(r.data.index_list, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(r.data.parameter_line.back(), 1.5);
}

TEST(ControlFile, ProbeGivesEachParametersBoundsAndItsLine) {
  // Lines 6 to 11 hold the bounds; blank lines swallowed after line 2 and a
  // parameter split over two lines move the lines that follow.
  struct Case {
    const char* name;
    std::string text;
    std::vector<int> lines;
  };
  std::string blank = control_text("100  5  0.01  2  6  1", "9  4  6  2  1  0");
  blank.insert(blank.find('\n', blank.find("100")) + 1, "\n  \n");
  std::string split = control_text("100  5  0.01  2  6  1", "9  4  6  2  1  0");
  split.replace(split.find("2  1  3"), 7, "2  1\n3");
  const Case cases[] = {
      {"plain", control_text("100  5  0.01  2  6  1", "9  4  6  2  1  0"), {6, 7, 8, 9, 10, 11}},
      {"blank lines", blank, {8, 9, 10, 11, 12, 13}},
      {"split", split, {6, 7, 9, 10, 11, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlFileProbe probe = probe_control_file(write_control("probe.dat", c.text));
    EXPECT_EQ(probe.rejection, "");
    EXPECT_EQ(probe.bound_lines, c.lines);
    EXPECT_EQ(probe.lower, (std::vector<double>{10, 1, 0.3, 2, 0.0001, 0.5}));
    EXPECT_EQ(probe.upper, (std::vector<double>{200, 3, 0.9, 20, 0.1, 3}));
  }
}

TEST(ControlFile, UnusableFilesAreRejected) {
  struct Case {
    std::string name, text, reason;
  } cases[] = {
      {"short_index", control_text("100  5  0.01  2  6  0", "x", "1 2 3 4 5 6", "1 2 3 4 5"),
       "index list"},
      {"index_range", control_text("100  5  0.01  2  6  0", "x", "1 2 3 4 5", "1 2 3 4 5 6"),
       "index 6 is outside 1..5"},
      {"ngs", control_text("100  5  0.01  0  6  0", "x"), "ngs"},
      {"nopt", control_text("100  5  0.01  2  0  0", "x"), "no parameter line"},
      {"nopt_huge", control_text("100  5  0.01  2  2147483647  0", "x"),
       "nopt = 2147483647: at most 49"},
      {"nopt_above_limit", control_text("100  5  0.01  2  50  0", "x"), "at most 49"},
      {"nopt_int_min", control_text("100  5  0.01  2  -2147483648  0", "x"),
       "no parameter line (nopt = -2147483648)"},
      {"bounds",
       [] {
         std::string t = control_text("100  5  0.01  2  6  0", "x");
         t.replace(t.find("8  2  20"), 8, "8  21  20");
         return t;
       }(),
       "lower bound"},
      {"initial",
       [] {
         std::string t = control_text("100  5  0.01  2  6  1", "9  4  6  2  1  0");
         t.replace(t.find("8  2  20"), 8, "30  2  20");
         return t;
       }(),
       "initial value"},
      {"nan", control_text("100  5  0.01  2  6  0", "x", "60 1.8 nan 9 0.01 1.5"), "non-finite"},
      {"inf",
       [] {
         std::string t = control_text("100  5  0.01  2  6  0", "x");
         t.replace(t.find("8  2  20"), 8, "8  2  inf");
         return t;
       }(),
       "non-finite"},
      {"overflow",
       [] {
         std::string t = control_text("100  5  0.01  2  6  0", "x");
         t.replace(t.find("8  2  20"), 8, "0  -1e308  1e308");
         return t;
       }(),
       "overflows"},
      {"huge_bounds",
       [] {
         std::string t = control_text("100  5  0.01  2  6  0", "x");
         t.replace(t.find("8  2  20"), 8, "0  -1e300  1");
         return t;
       }(),
       "beyond +-1e150"},
  };
  for (const Case& c : cases) {
    const Read r = read(c.name + ".dat", c.text);
    EXPECT_EQ(r.status, ControlFileStatus::kRejected) << c.name;
    EXPECT_EQ(r.out.rfind("ENTER THE SCEIN SUBROUTINE --- \nerror in sce_setting_input.\n", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.name << ": " << r.out;
    EXPECT_TRUE(r.opt.a.empty()) << c.name;  // nothing taken over
  }
}

TEST(ControlFile, MissingFileChangesNothing) {
  SceUaOptimizer opt;
  opt.maxn = 77;
  InversionData data;
  testing::internal::CaptureStdout();
  const ControlFileStatus status = scein("/nonexistent/dir/scein.dat", opt, data, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ENTER THE SCEIN SUBROUTINE --- \nInput file could not opened.\n");
  EXPECT_EQ(status, ControlFileStatus::kNotOpened);
  EXPECT_EQ(opt.maxn, 77);
}

TEST(ControlFile, SyntheticFlagReplacesObservationsWithModelOutput) {
  const std::string path = write_control(
      "synthetic.dat", control_text("100  5  0.01  2  6  0", "x", "60 1.8 0.55 9 0.01 1.5",
                                    "1 2 3 4 5 6", "0  0  0  1  1"));
  auto model = [](const std::vector<double>& p, const ModelInput& in, ModelOutput& out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      out.assimilation[i] = p[0] * in.APAR[i];
      out.transpiration[i] = p[3];
    }
  };
  InversionData data;
  SceUaOptimizer opt;
  testing::internal::CaptureStdout();
  // No model inputs yet (the windowed inversion's case): nothing changes.
  data.observations[0] = {1.0};
  scein(path, opt, data, model);
  EXPECT_EQ(data.observations[0], (std::vector<double>{1.0}));
  data.model_inputs.Ca = {400, 400};
  data.model_inputs.APAR = {1.0, 2.0};
  scein(path, opt, data, model);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(data.observations[0], (std::vector<double>{60.0, 120.0}));
  EXPECT_EQ(data.observations[1], (std::vector<double>{9.0, 9.0}));
}

}  // namespace
}  // namespace fluxcanopy
