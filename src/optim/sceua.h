// The Shuffled Complex Evolution (SCE-UA) global optimizer of Duan,
// Sorooshian and Gupta (1992, 1994): a population of random points inside a
// box of bounds is ranked, dealt out into complexes, each complex is improved
// by competitive complex evolution (reflection and contraction steps on
// randomly chosen subcomplexes), and the complexes are shuffled, until the
// evaluation budget is spent, the best value stops improving or the
// population has shrunk to a point.
//
// The objective is a callback, so the same optimizer serves the canopy
// inversions and the benchmark functions. Every floating-point operation is
// kept in a fixed order so that two implementations seeded alike agree to
// the last bit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/missing_value.h"

namespace fluxcanopy {

// Objective of a search: the value of a candidate point (nopt reals); lower
// is better.
using ObjectiveFunction = std::function<double(std::span<const double> x)>;

// Linear congruential generator (state * 214013 + 2531011 modulo 2^32, output
// bits 16..30) with a uniform deviate and a cached polar-method Gaussian
// deviate. Re-seeding sets the integer state only: a cached Gaussian value
// survives it.
class SceUaRandom {
 public:
  void seed(std::uint32_t seed) { state_ = seed; }
  // Seeds the state and drops a cached Gaussian value: the generator then
  // depends on nothing drawn before.
  void reset(std::uint32_t seed) {
    state_ = seed;
    has_cached_ = false;
    cached_fac_ = 0.0;
    cached_y2_ = 0.0;
  }
  // Next integer output, 0..32767.
  int next_integer();
  // (r + 1) / 32769: strictly between 0 and 1.
  double uniform_deviate();
  // Standard normal deviate by the polar method (Marsaglia), two per pass.
  double gaussian_deviate();

 private:
  std::uint32_t state_ = 1;
  bool has_cached_ = false;
  double cached_fac_ = 0.0;
  double cached_y2_ = 0.0;
};

class SceUaOptimizer {
 public:
  explicit SceUaOptimizer(double missing = MISSING_VALUE) : missing_value(missing) {}

  // Control values (filled by the control file reader).
  int maxn = 0;             // evaluation budget of one search
  int kstop = 5;            // loops spanned by the improvement test (1..19)
  double pcento = 0;        // relative improvement below which the search stops
  int ngs = 1;              // complexes at the start of a search
  int nopt = 0;             // fitted parameters
  int npg = 0;              // points per complex
  int nps = 0;              // points per subcomplex
  int nspl = 0;             // evolution steps per complex and loop
  int mings = 1;            // fewest complexes kept when complexes are dropped
  int iniflg = 0;           // 1: the initial point `a` is the first member of the population
  int iprint = 0;           // read from the control file; no effect
  int objective_kind = 0;   // objective formula of the inversion
  int observed_series = 0;  // observation series compared by kinds 0 and 1
  double missing_value;

  std::vector<double> a;        // initial point; base vector of the inversion's objective
  std::vector<double> bl, bu;   // current lower and upper bounds
  std::vector<double> bl_file;  // bounds as read from the control file
  std::vector<double> bu_file;
  std::vector<std::uint32_t> seeds;  // generator seed of each search index

  std::vector<double> best_point;  // result of the last search
  double best_value = 0.0;         // objective value of best_point
  int icall = 0;                   // evaluations of the last search
  int nloop = 0;                   // evolution loops of the last search

  SceUaRandom random;  // one generator for every search of the run

  // With true, every search starts from a freshly seeded generator (no
  // Gaussian value cached by an earlier search), so that a search depends
  // only on its seed, bounds and `a` (IndependentWindows 1).
  bool independent_searches = false;

  // When set, the search's progress lines are appended here instead of
  // being printed, so that searches on several threads can be printed in
  // order afterwards.
  std::string* transcript = nullptr;

  // Runs one complete search seeded with seeds[search_index] and leaves its
  // result in best_point / best_value. Always returns true.
  bool sceua(int search_index, const ObjectiveFunction& functn);

  // Appends count seeds T+1 .. T+count (modulo 2^32). T is `seed_base` when
  // given, otherwise the calendar time in seconds modulo 2147483647 when
  // `use_clock` is set, otherwise 0.
  void add_seeds(int count, bool use_clock, std::optional<long long> seed_base = std::nullopt);

  // True when every coordinate of x lies inside [bl, bu].
  bool chkcst(std::span<const double> x) const;

  // Random point: x_j = focal_j + (scale_j * r) * (bu_j - bl_j) with r uniform
  // (idist 1) or Gaussian (idist 2), redrawn per coordinate until feasible.
  void getpnt(int idist, std::span<const double> focal, std::span<const double> scale,
              std::span<double> x);

  // Draws the nps complex positions of a subcomplex into lcs (0-based,
  // ascending): all positions when nps == npg, else distinct positions drawn
  // with the trapezoidal probability 2(npg + 1 - k) / (npg (npg + 1)) of
  // 1-based position k, so the better-ranked points are the likelier.
  void choose_subcomplex(int npg, int nps, std::span<int> lcs);

  // Drops the last of g_old complexes from a ranked population of
  // g_old * npg points of nopt reals: rank (k-1)*g_old + c moves to rank
  // (k-1)*(g_old-1) + c for c < g_old; ranks k*g_old are dropped.
  // `scratch_x` / `scratch_f` must hold the population's size.
  static void comp(int nopt, int npg, int g_old, std::span<double> x, std::span<double> xf,
                   std::span<double> scratch_x, std::span<double> scratch_f);

 private:
  // Working data of one search, kept between searches to avoid reallocation.
  struct Workspace {
    std::vector<double> x, xf;       // population
    std::vector<double> cx, cf;      // one complex
    std::vector<double> s, sf;       // one subcomplex
    std::vector<int> lcs;            // complex positions of the subcomplex
    std::vector<double> bound;       // bu - bl
    std::vector<double> xnstd;       // spread of each parameter / bound
    std::vector<double> unit_scale;  // 1 for every parameter
    std::vector<double> ce, snew;    // centroid and new point of cce
    std::vector<double> scratch_x, scratch_f;
    std::vector<int> order;
    double criter[20] = {};
    double gnrng = 0.0;
    bool converged = false;
  };

  // Writes one line of the search's transcript (not when quiet).
  void print_line(const char* line);
  void prepare_workspace();
  void record_best();
  int initial_population(const ObjectiveFunction& functn);
  void evolve_complex(int c, int complexes, const ObjectiveFunction& functn);
  bool improvement_stalled();
  void sort_population(int n, std::span<double> x, std::span<double> xf);
  void parstt(int n);
  void cce(const ObjectiveFunction& functn);

  Workspace w_;
};

}  // namespace fluxcanopy
