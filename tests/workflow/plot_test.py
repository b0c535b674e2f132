"""fluxcanopy-plot on runs made here: an inversion and a forward run of 20
summer days of the example year (short search), both in one folder."""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

support.use_interpreter_with_matplotlib()

STEM = "example_slice"
INVERSION = f"{STEM}.Inv"
FORWARD = f"{STEM}.Fwd"
EXAMPLE_SITE = ("Latitude 64.866\nLongitude -147.8555306\nElevation 166\nCanopyHeight 3.0\n"
                "MeasurementHeight 6.0\n")
FLUX_FIGURES = ["modelled_vs_observed.png", "daily_means.png", "diurnal_gpp.png",
                "diurnal_le.png"]
NUMBER_TEXT = re.compile(r"\b(nan|inf)\b", re.IGNORECASE)


def plot(*arguments):
    return support.run([support.PLOT, *arguments])


class PlotExampleRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="fluxcanopy-plot-test-")
        d = cls.dir
        cls.flux = support.cut_days(os.path.join(support.EXAMPLE, "example_site.csv"),
                                    os.path.join(d, f"{STEM}.csv"), first_day=180, days=20)
        control = support.write(os.path.join(d, "control.dat"), support.SHORT_CONTROL)
        cls.runs = os.path.join(d, "runs")
        cls.inversion_settings = support.write(
            os.path.join(d, "inversion.txt"),
            f"// twenty days of the example year\n{EXAMPLE_SITE}met {cls.flux}\nout_dir {cls.runs}\n"
            f"SCE-UA {control}\nRandomSeed 5\n")
        support.run_fluxcanopy(cls.inversion_settings)
        # The forward run reads back the inversion's daily parameters.
        daily = [name for name in os.listdir(cls.runs) if "_DailyPRM_BallBerry" in name
                 and not name.endswith("_diagnostics.csv")]
        cls.forward_settings = support.write(
            os.path.join(d, "forward.txt"),
            f"ForwarmdMode 1\n{EXAMPLE_SITE}met {cls.flux}\nout_dir {cls.runs}\n"
            f"forward_prm {os.path.join(cls.runs, daily[0])}\n")
        support.run_fluxcanopy(cls.forward_settings)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def assertFigures(self, folder, expected, absent=()):
        for name in expected:
            path = os.path.join(folder, name)
            self.assertTrue(os.path.isfile(path), f"{name} not written")
            self.assertEqual(support.png_problems(path), [], name)
        for name in absent:
            self.assertFalse(os.path.exists(os.path.join(folder, name)), f"{name} written")
        leftovers = [name for name in os.listdir(folder) if name.endswith(".tmp")]
        self.assertEqual(leftovers, [], "temporary files left")
        with open(os.path.join(folder, "index.html"), encoding="utf-8") as handle:
            page = handle.read()
        for name in expected:
            self.assertIn(f'<img src="{name}"', page)
        self.assertIsNone(NUMBER_TEXT.search(re.sub(r"<[^>]*>", " ", page)), "nan or inf on page")
        return page

    def test_inversion_draws_every_figure_with_the_run_statistics(self):
        out = os.path.join(self.dir, "plots-inversion")
        result = plot(self.runs, "--run", INVERSION, "--settings", self.inversion_settings,
                      "--out", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "")
        page = self.assertFigures(out, ["parameters_seasonal.png"] + FLUX_FIGURES)
        self.assertIn(f"{INVERSION}.Physiological_30Hours_BallBerry_dPF1997.big_mw008", page)
        self.assertIn("// twenty days of the example year", page)
        for name in os.listdir(out):
            self.assertIn(f"wrote {os.path.join(out, name)}", result.stderr)
        # The figures pair the flux file's GPP with the modelled values under
        # the statistics file's rules, so both give the same R, RMSE, slope
        # and n: a shifted or misread observed series would not.
        rows = dict(re.findall(r"<tr><td>(statistics file|figures)</td><td>GPP</td>"
                               r"((?:<td>[^<]*</td>){4})</tr>", page))
        self.assertEqual(set(rows), {"statistics file", "figures"}, page)
        self.assertEqual(rows["figures"], rows["statistics file"])

    def test_forward_run_draws_the_figures_its_tables_allow(self):
        out = os.path.join(self.dir, "plots-forward")
        result = plot(self.runs, "--run", FORWARD, "--met", self.flux, "--out", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFigures(out, FLUX_FIGURES, absent=["parameters_seasonal.png"])

    def test_days_not_fitted_and_at_a_bound_come_from_the_diagnostics_table(self):
        # A folder holding the inversion alone, with a diagnostics table
        # written here: day 3 not fitted, day 5 at two bounds.
        folder = os.path.join(self.dir, "diagnostics")
        os.makedirs(folder)
        for name in os.listdir(self.runs):
            if name.startswith(INVERSION):
                shutil.copy(os.path.join(self.runs, name), folder)
        daily = [n for n in os.listdir(folder) if "_DailyPRM_BallBerry" in n
                 and not n.endswith("_diagnostics.csv")][0]
        lines = ["Date ,Records_window ,Records_transpiration ,Records_photosynthesis ,"
                 "Fit_photosynthesis ,Fit_transpiration ,Vcmax25 ,At_bound ,Status",
                 "--, --, --, --, --, --, umol m-2 s-1, --, --"]
        for day in range(1, 21):
            status = "not fitted: no u*" if day == 3 else "fitted"
            bound = "Vcmax25:upper;Jmax25:lower" if day == 5 else "-"
            lines.append(f"{day}, 384, 120, 96, 0.5, 0.1, 50.0, {bound}, {status}")
        support.write(os.path.join(folder, daily.replace(".csv", "_diagnostics.csv")),
                      "\n".join(lines) + "\n")
        result = plot(folder, "--settings", self.inversion_settings)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("warning", result.stderr)
        page = self.assertFigures(os.path.join(folder, "plots"),
                                  ["parameters_seasonal.png"] + FLUX_FIGURES)
        for label, count in (("days fitted", 19), ("days not fitted", 1),
                             ("  not fitted: no u*", 1), ("days with a parameter at a bound", 1),
                             ("  Vcmax25 at its upper bound", 1), ("  Jmax25 at its lower bound", 1)):
            self.assertIn(f"<tr><td>{label}</td><td>{count}</td></tr>", page)

    def test_without_the_flux_file_the_observed_figures_are_skipped_with_one_warning(self):
        out = os.path.join(self.dir, "plots-no-flux")
        result = plot(self.runs, "--run", INVERSION, "--out", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        warnings = [line for line in result.stderr.splitlines()
                    if line.startswith("fluxcanopy-plot: warning:") and "--met" in line]
        self.assertEqual(len(warnings), 1, result.stderr)
        self.assertFigures(out, ["parameters_seasonal.png", "daily_means.png", "diurnal_gpp.png",
                                 "diurnal_le.png"], absent=["modelled_vs_observed.png"])

    def test_errors_name_the_problem_and_write_nothing(self):
        empty = os.path.join(self.dir, "empty")
        os.makedirs(empty, exist_ok=True)
        cases = [
            # arguments, exit status, text expected on standard error
            ([], 2, "fluxcanopy-plot: error: the following arguments are required: OUTPUT_DIR"),
            ([self.runs, "--colour"], 2, "fluxcanopy-plot: error: unrecognized arguments"),
            ([empty], 1, f"fluxcanopy-plot: error: no run outputs: {empty}: "),
            ([os.path.join(self.dir, "absent")], 1,
             "fluxcanopy-plot: error: cannot read output directory: "),
            ([self.runs], 1, f"fluxcanopy-plot: error: several runs: {self.runs}: "
                             f"choose one with --run NAME"),
            ([self.runs, "--run", "nothing"], 1,
             "fluxcanopy-plot: error: no run of this name: nothing: "),
            ([self.runs, "--run", STEM], 1, f"fluxcanopy-plot: error: run name not unique: {STEM}"),
            ([self.runs, "--run", INVERSION, "--met", os.path.join(self.dir, "absent.csv")], 1,
             "fluxcanopy-plot: error: cannot read flux data file: "),
        ]
        for arguments, status, message in cases:
            with self.subTest(arguments=arguments):
                result = plot(*arguments)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, "")
        several = plot(self.runs).stderr
        self.assertIn(f"  {INVERSION}.Physiological_30Hours_BallBerry_dPF1997.big_mw008", several)
        self.assertIn(f"  {FORWARD}.Physiological_30Hours_BallBerry_dPF1997.big_mw008", several)
        self.assertFalse(os.path.exists(os.path.join(self.runs, "plots")))
        self.assertFalse(os.path.exists(os.path.join(empty, "plots")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
