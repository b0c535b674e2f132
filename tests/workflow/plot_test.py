"""fluxcanopy-plot on runs made here: an inversion and a forward run of 20
summer days of the example year (short search), both in one folder, with
tables written here beside them (diagnostics, posterior, daily parameters);
and the figures drawn in this process, to look at their axes."""

import argparse
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402

support.use_interpreter_with_matplotlib()

sys.path.insert(0, os.path.join(support.SOURCE_DIR, "scripts"))
from fluxcanopy_plot.context import RunTables  # noqa: E402
from fluxcanopy_plot.days import Calendar, Days  # noqa: E402
from fluxcanopy_plot.figures import figure_modules  # noqa: E402
from fluxcanopy_plot.run import choose_run, find_runs  # noqa: E402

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


def copy_run(source, prefix, folder):
    os.makedirs(folder)
    for name in os.listdir(source):
        if name.startswith(prefix):
            shutil.copy(os.path.join(source, name), folder)
    return folder


def daily_table_name(folder):
    return [n for n in os.listdir(folder) if "_DailyPRM_BallBerry" in n and
            not n.endswith(("_diagnostics.csv", "_posterior.csv"))][0]


# Synthetic posterior of 20 days: day 3 not fitted; per parameter the share of
# the prior range its 95 % interval covers on days 1..20 (day 3 skipped), so
# that on the 19 days with a posterior Vcmax25 is determined on all, the ratio
# on none, m on 10 (0.5 counts: a majority) and B on 9 (not a majority).
POSTERIOR_WIDTHS = {
    "Vcmax25": [0.2] * 20,
    "Jmax25_Vcmax25": [0.9] * 20,
    "m": [0.5] * 11 + [0.6] * 9,
    "B": [0.4] * 10 + [0.7] * 10,
}
POSTERIOR_RANGES = {"Vcmax25": 195.0, "Jmax25_Vcmax25": 2.3, "m": 29.0, "B": 0.0999}
POSTERIOR_UNITS = {"Vcmax25": "umol m-2 s-1", "Jmax25_Vcmax25": "--", "m": "--",
                   "B": "mol m-2 s-1"}
NOT_CONVERGED_DAYS = (7, 8, 9)


def posterior_table(days, verdicts=None):
    """The posterior table's text for days 1..days and the Annual row; with
    `verdicts` (parameter -> the day's verdict text) the run's verdict
    columns after Status."""
    names, units = ["Date"], ["--"]
    for p in POSTERIOR_WIDTHS:
        names += [f"{p}_{s}" for s in ("mean", "sd", "q2.5", "q50", "q97.5", "rhat", "ess",
                                       "width")]
        units += [POSTERIOR_UNITS[p]] * 5 + ["--"] * 3
    names += ["Corr_max", "Corr_pair", "Evaluations", "Status"]
    units += ["--"] * 4
    if verdicts:
        for p in POSTERIOR_WIDTHS:
            names += [f"{p}_edge", f"{p}_determined"]
            units += ["--", "--"]
    missing = "-99999.900000"
    lines = [",".join(names), ",".join(units)]
    for day in list(range(1, days + 1)) + ["Annual"]:
        tail = []
        if verdicts:
            for p in POSTERIOR_WIDTHS:
                tail += [missing, "--"] if day == 3 else ["0.010000", verdicts[p]]
        if day == 3:
            lines.append(", ".join(["3"] + [missing] * (8 * len(POSTERIOR_WIDTHS) + 1) +
                                   ["--", missing, "not fitted"] + tail))
            continue
        cells = [str(day)]
        for p, widths in POSTERIOR_WIDTHS.items():
            width = widths[day - 1] if day != "Annual" else 0.1
            mean = POSTERIOR_RANGES[p] / 2
            half = width * POSTERIOR_RANGES[p] / 2
            cells += [f" {v:f}" for v in (mean, half / 2, mean - half, mean, mean + half, 1.01,
                                          800.0, width)]
        pair = "Vcmax25:Jmax25_Vcmax25" if day != "Annual" and day % 2 else "m:B"
        status = ("not converged: R-hat > 1.1 for B" if day in NOT_CONVERGED_DAYS
                  else "converged")
        cells += [" -0.850000" if day != "Annual" and day % 2 else " 0.400000", f" {pair}",
                  " 24000.000000", f" {status}"] + [f" {t}" for t in tail]
        lines.append(",".join(cells))
    return "\n".join(lines) + "\n"


def texts_outside(figure):
    """The parts of a drawn figure (each axes with its labels, tick labels,
    title and legend; the figure's title and note) that reach beyond its
    edges, where the PNG cuts them off."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    FigureCanvasAgg(figure)
    figure.canvas.draw()
    renderer = figure.canvas.get_renderer()
    box = figure.bbox
    parts = [(f"axes {ax.get_ylabel()!r}", ax.get_tightbbox(renderer))
             for ax in figure.axes if ax.get_visible()]
    parts += [(f"text {text.get_text()[:30]!r}", text.get_window_extent(renderer))
              for text in figure.texts + [getattr(figure, "_suptitle", None),
                                          getattr(figure, "_supxlabel", None)]
              if text is not None and text.get_text()]
    return [name for name, extent in parts
            if extent.x0 < box.x0 - 1 or extent.x1 > box.x1 + 1 or
            extent.y0 < box.y0 - 1 or extent.y1 > box.y1 + 1]


def tables_of(folder, name=None, settings=None):
    run = choose_run(find_runs(folder), folder, name)
    return RunTables(run, argparse.Namespace(settings=settings, met=None))


def figure_module(name):
    return next(module for module in figure_modules() if module.NAME == name)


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
        # The big leaf's fitted capacities are whole-canopy values; the top
        # leaf's values per m² of leaf stand beside them, each with its basis.
        for label in ("median Vcmax25 (whole canopy, per m² of ground)",
                      "median top-leaf Vcmax25 (per m² of leaf, top of the canopy)",
                      "median Jmax25 (whole canopy, per m² of ground)",
                      "median top-leaf Jmax25 (per m² of leaf, top of the canopy)"):
            self.assertRegex(page, re.escape(f"<tr><td>{label}</td><td>") +
                             r"[0-9.]+ µmol m⁻² s⁻¹</td></tr>")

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
                             ("  Vcmax25 at its upper bound", 1),
                             ("  Jmax25/Vcmax25 at its lower bound", 1)):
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

    def test_a_ratio_at_its_bound_is_not_called_determined(self):
        # Ten days of the measured DE-Tha June 2014, where the fitted
        # Jmax25/Vcmax25 sits at the example control file's lower bound 1.2:
        # its interval is narrow, but piled at the bound, so neither the run
        # summary nor the page call it determined.
        real = support.real_data()
        folder = os.path.join(self.dir, "tharandt")
        os.makedirs(folder)
        flux = support.cut_days(os.path.join(real, "DE-Tha_2014-06_bigleaf-FLUXNET2015.csv"),
                                os.path.join(folder, "tha.csv"), first_day=0, days=10)
        settings = support.write(os.path.join(folder, "settings.txt"),
                                 "Latitude 50.9626\nLongitude 13.5651\nElevation 385\n"
                                 "CanopyHeight 26.5\nMeasurementHeight 42.0\n"
                                 f"met {flux}\nout_dir {folder}\nRandomSeed 5\nPosterior 1\n"
                                 "PosteriorEvaluations 1500\n")
        run = support.run_fluxcanopy(settings)
        summary = [line for line in run.stderr.splitlines()
                   if "posterior: determined on most days" in line]
        self.assertEqual(len(summary), 1, run.stderr[-2000:])
        determined, _, not_determined = summary[0].partition("; not determined: ")
        self.assertNotIn("Jmax25_Vcmax25", determined)
        self.assertRegex(not_determined, r"Jmax25_Vcmax25 \(at a bound on [0-9]+ of 10 days\)")
        result = plot(folder, "--settings", settings)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(folder, "plots", "index.html"), encoding="utf-8") as handle:
            page = handle.read()
        self.assertRegex(page, r"they do not determine [^.]*Jmax25/Vcmax25 \(at a bound\)")
        self.assertRegex(page, r"<tr><td>Jmax25/Vcmax25</td><td>[0-9]</td><td>10</td>"
                               r"<td>[0-9.]+</td><td>no</td><td>at a bound on")

    def test_posterior_table_adds_its_band_figure_and_page_section(self):
        folder = copy_run(self.runs, INVERSION, os.path.join(self.dir, "posterior"))
        posterior = os.path.join(folder, daily_table_name(folder).replace(".csv",
                                                                          "_posterior.csv"))
        support.write(posterior, posterior_table(20))
        result = plot(folder, "--settings", self.inversion_settings)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("warning", result.stderr)
        out = os.path.join(folder, "plots")
        page = self.assertFigures(out, ["parameters_seasonal.png", "posterior_correlations.png"]
                                  + FLUX_FIGURES)
        self.assertIn("<tr><td>days with a posterior</td><td>19</td></tr>", page)
        self.assertIn("<tr><td>  chains converged</td><td>16</td></tr>", page)
        self.assertIn("on 16 of 19 days with a posterior", page)
        self.assertIn("The data determine Vcmax25 and m on most fitted days; they do not "
                      "determine Jmax25/Vcmax25 and B.", page)
        for name, determined, verdict in (("Vcmax25", 19, "yes"), ("Jmax25/Vcmax25", 0, "no"),
                                          ("m", 10, "yes"), ("B", 9, "no")):
            with self.subTest(parameter=name):
                self.assertRegex(page, rf"<tr><td>{re.escape(name)}</td><td>{determined}</td>"
                                       rf"<td>19</td><td>[0-9.]+</td><td>{verdict}</td>"
                                       rf"<td>--</td></tr>")

        # With the run's verdicts the page follows them, not the width: a
        # narrow interval piled at a bound, or one that trades off with a
        # partner, is not determined, and the page says why.
        support.write(posterior, posterior_table(20, verdicts={
            "Vcmax25": "determined", "Jmax25_Vcmax25": "at a bound",
            "m": "trades off with B", "B": "wide; trades off with m"}))
        result = plot(folder, "--settings", self.inversion_settings)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(out, "index.html"), encoding="utf-8") as handle:
            page = handle.read()
        self.assertIn("The data determine Vcmax25 on most fitted days; they do not determine "
                      "Jmax25/Vcmax25 (at a bound), m (trades off with B) and B (wide).", page)
        for name, determined, why in (("Vcmax25", 19, "--"),
                                      ("Jmax25/Vcmax25", 0, "at a bound on 19"),
                                      ("m", 0, "trades off with B on 19"),
                                      ("B", 0, "wide on 19, trades off with m on 19")):
            with self.subTest(parameter=name, verdicts=True):
                self.assertRegex(page, rf"<tr><td>{re.escape(name)}</td><td>{determined}</td>"
                                       rf"<td>19</td><td>[0-9.]+</td><td>(yes|no)</td>"
                                       rf"<td>{re.escape(why)}</td></tr>")
        support.write(posterior, posterior_table(20))

        # The band: on the panels of the fitted parameters, between the 2.5 and
        # 97.5 % quantiles; none on the absolute Jmax25.
        figure, caption = figure_module("parameters_seasonal.png").draw(
            tables_of(folder, settings=self.inversion_settings))
        self.assertIn("posterior 2.5–97.5 %", caption)
        for panel, parameter in enumerate(("Vcmax25", None, "Jmax25_Vcmax25", "m", "B")):
            with self.subTest(panel=panel):
                bands = [c for c in figure.axes[panel].collections
                         if c.get_label() == "posterior 2.5–97.5 %"]
                self.assertEqual(len(bands), 0 if parameter is None else 1)
                if parameter:
                    edges = [y for path in bands[0].get_paths() for y in path.vertices[:, 1]]
                    centre = POSTERIOR_RANGES[parameter] / 2
                    half = max(POSTERIOR_WIDTHS[parameter]) * centre
                    self.assertAlmostEqual(max(edges), centre + half, delta=1e-4 * centre)
                    self.assertAlmostEqual(min(edges), centre - half, delta=1e-4 * centre)

        figure, _ = figure_module("posterior_correlations.png").draw(tables_of(folder))
        labels = [t.get_text() for t in figure.axes[0].get_legend().get_texts()]
        self.assertEqual(labels, ["m : B (10 d)", "Vcmax25 : Jmax25/Vcmax25 (9 d)",
                                  "open: chains not converged"])
        self.assertEqual(texts_outside(figure), [])

        # A posterior table of other days is not used; without the table the
        # call draws what it drew before and removes the correlation figure.
        for case, text, warning in (
                ("other days", posterior_table(5), "posterior table not used"),
                ("removed", None, None)):
            with self.subTest(case=case):
                if text is None:
                    os.unlink(posterior)
                else:
                    support.write(posterior, text)
                result = plot(folder, "--settings", self.inversion_settings)
                self.assertEqual(result.returncode, 0, result.stderr)
                if warning:
                    self.assertIn(f"fluxcanopy-plot: warning: {warning}: {posterior}: ",
                                  result.stderr)
                page = self.assertFigures(out, ["parameters_seasonal.png"] + FLUX_FIGURES,
                                          absent=["posterior_correlations.png"])
                for text in ("Posterior of the daily parameters", "days with a posterior",
                             "posterior 2.5"):
                    self.assertNotIn(text, page)

    def test_parameter_panels_cut_the_spread_at_zero_and_mark_the_ratio_bounds(self):
        # A daily parameter table written here: day 2's Vcmax25 spread (80)
        # exceeds its value (10); the diagnostics table puts the ratio at its
        # lower bound on day 4 (named as earlier outputs name it, Jmax25) and
        # at its upper bound on day 5 (named as the posterior table names it);
        # day 6 is not fitted. Its Laplace standard errors: Vcmax25 0.5 day,
        # the ratio 0.05, m 0.4, B 0.002 but missing on day 5 (at its bound).
        header = {"canopy": "Vcmax25,Jmax25,Omega,m,B",
                  "leaf": "vcmax25_sun_leaf,jcmax25_sun_leaf,Omega,m,b_sun_leaf"}
        for scale, names in header.items():
            with self.subTest(scale=scale):
                folder = os.path.join(self.dir, f"seasonal-{scale}")
                os.makedirs(folder)
                stem = f"{folder}/s.Inv_DailyPRM_BallBerry_dPF1997.big_mw008"
                rows = [f"Date,{names},D0,Vcmax25_std,Jmax25_std,Omega_std,m_std,b_std,D0_std,"
                        "RMSE_gpp,RMSE_le",
                        "--,umol m-2 s-1 ,umol m-2 s-1 ,--, -- ,mol m-2 s-1 ,hPa ,umol m-2 s-1 ,"
                        "umol m-2 s-1 ,-- ,-- ,mol m-2 s-1 ,hPa ,umol m-2 s-1 ,W m-2"]
                for day in range(1, 8):
                    spread = 80.0 if day == 2 else 1.0
                    rows.append(f"{day}, 10.0, {10.0 * (1.2 + 0.1 * day):f}, 0.5, 8.0, 0.01, "
                                f"-99999.900000, {spread}, 2.0, 0.0, 0.5, 0.001, 0.0, 1.0, 10.0")
                rows.append("Annual, 12.0, 18.0, 0.5, 8.0, 0.01, -99999.900000, 1.0, 2.0, 0.0, "
                            "0.5, 0.001, 0.0, 1.0, 10.0")
                support.write(f"{stem}.csv", "\n".join(rows) + "\n")
                diagnostics = ["Date ,Records_window ,Records_transpiration ,"
                               "Records_photosynthesis ,Fit_photosynthesis ,Fit_transpiration ,"
                               "Vcmax25 ,At_bound ,Status ,SE_Vcmax25 ,SE_Jmax25_Vcmax25 ,"
                               "SE_Omega ,SE_m ,SE_B ,SE_D0 ,Corr_max ,Corr_pair ,SE_note",
                               "--, --, --, --, --, --, --, --, --, umol m-2 s-1, --, --, --, "
                               "mol m-2 s-1, hPa, --, --, --"]
                bounds = {4: "Jmax25:lower", 5: "Jmax25_Vcmax25:upper;B:upper"}
                missing = "-99999.900000"
                for day in range(1, 8):
                    status = "not fitted: no u*" if day == 6 else "fitted"
                    errors = (f"{missing}, " * 6 if day == 6 else
                              f"{0.5 * day}, 0.05, {missing}, 0.4, "
                              f"{missing if day == 5 else 0.002}, {missing}, ")
                    diagnostics.append(f"{day}, 384, 120, 96, 0.5, 0.1, 10.0, "
                                       f"{bounds.get(day, '-')}, {status}, {errors}"
                                       f"0.5, m:B, {'B:one-sided' if day == 5 else '-'}")
                support.write(f"{stem}_diagnostics.csv", "\n".join(diagnostics) + "\n")
                figure, caption = figure_module("parameters_seasonal.png").draw(
                    tables_of(folder))
                axes = figure.axes
                bottom, top = axes[0].get_ylim()
                self.assertGreater(bottom, -0.06 * top, "spread band drawn below 0")
                self.assertIn(f"m⁻² {'ground' if scale == 'canopy' else 'leaf'}",
                              axes[0].get_ylabel())

                def marks(ax, marker):
                    return [x for line in ax.get_lines() if line.get_marker() == marker
                            for x in line.get_xdata()]
                self.assertEqual((marks(axes[1], "v"), marks(axes[1], "^")), ([], []))
                self.assertIn("Jmax25/Vcmax25", axes[2].get_ylabel())
                self.assertEqual((marks(axes[2], "v"), marks(axes[2], "^")), ([4.0], [5.0]))
                self.assertEqual(marks(axes[4], "^"), [5.0])

                # The Laplace intervals: the fit +- 1.96 SE on the days that
                # have one, on the fitted parameters' panels only.
                def laplace(ax):
                    bars = [c for c in ax.containers if c.get_label().startswith("Laplace")]
                    if not bars:
                        return {}
                    return {round(float(segment[0][0])): (float(segment[0][1]),
                                                          float(segment[1][1]))
                            for segment in bars[0].lines[2][0].get_segments()}
                ratio = {day: 1.2 + 0.1 * day for day in range(1, 8)}
                expected = [
                    {d: (10.0 - 1.96 * 0.5 * d, 10.0 + 1.96 * 0.5 * d) for d in (1, 2, 3, 4, 5, 7)},
                    {},
                    {d: (ratio[d] - 1.96 * 0.05, ratio[d] + 1.96 * 0.05) for d in (1, 2, 3, 4, 5, 7)},
                    {d: (8.0 - 1.96 * 0.4, 8.0 + 1.96 * 0.4) for d in (1, 2, 3, 4, 5, 7)},
                    {d: (0.01 - 1.96 * 0.002, 0.01 + 1.96 * 0.002) for d in (1, 2, 3, 4, 7)},
                ]
                for panel, want in enumerate(expected):
                    got = laplace(axes[panel])
                    self.assertEqual(sorted(got), sorted(want), f"panel {panel}")
                    for day, (low, high) in want.items():
                        self.assertAlmostEqual(got[day][0], low, places=9)
                        self.assertAlmostEqual(got[day][1], high, places=9)
                self.assertIn("1.96 Laplace standard errors", caption)
                self.assertIn("daily leaf parameter table",
                              " ".join(figure._supxlabel.get_text().split()))
                self.assertEqual(texts_outside(figure), [])

    def test_a_held_ratio_is_drawn_flat_at_its_value(self):
        # The ratio held at 1.995 by equal bounds: Jmax25 printed to six
        # decimals makes Jmax25/Vcmax25 differ from 1.995 by 1e-7, which an
        # axis offset by the value drew as a noisy series.
        folder = os.path.join(self.dir, "held-ratio")
        os.makedirs(folder)
        rows = ["Date,Vcmax25,Jmax25,Omega,m,B,D0,Vcmax25_std,Jmax25_std,Omega_std,m_std,b_std,"
                "D0_std,RMSE_gpp,RMSE_le",
                "--,umol m-2 s-1 ,umol m-2 s-1 ,--, -- ,mol m-2 s-1 ,hPa ,umol m-2 s-1 ,"
                "umol m-2 s-1 ,-- ,-- ,mol m-2 s-1 ,hPa ,umol m-2 s-1 ,W m-2"]
        for day in range(1, 8):
            vcmax = 40.0 + 7.123457 * day
            rows.append(f"{day}, {vcmax:f}, {1.995 * vcmax:f}, 0.5, {6.0 + day:f}, 0.01, "
                        "-99999.900000, --, --, --, --, --, --, 1.0, 10.0")
        rows.append("Annual, 60.0, 119.7, 0.5, 8.0, 0.01, -99999.900000, --, --, --, --, --, --, "
                    "1.0, 10.0")
        support.write(f"{folder}/s.Inv_DailyPRM_BallBerry_dPF1997.big_mw008.csv",
                      "\n".join(rows) + "\n")
        figure, _ = figure_module("parameters_seasonal.png").draw(tables_of(folder))
        ratio_axis = figure.axes[2]
        low, high = ratio_axis.get_ylim()
        self.assertAlmostEqual(low, 1.995 * 0.95, places=6)
        self.assertAlmostEqual(high, 1.995 * 1.05, places=6)
        self.assertIn("held at 1.995 (equal bounds)", [t.get_text() for t in ratio_axis.texts])
        # m varies and is not called held; nor is Vcmax25.
        for panel in (0, 3):
            self.assertFalse(any("held at" in t.get_text() for t in figure.axes[panel].texts))

    def test_labels_and_legends_stay_inside_the_figure_and_off_the_curves(self):
        tables = tables_of(self.runs, INVERSION, self.inversion_settings)
        for module in figure_modules():
            with self.subTest(figure=module.NAME):
                drawn = module.draw(tables)
                if module.NAME == "posterior_correlations.png":
                    self.assertIsNone(drawn)
                    continue
                figure, _ = drawn
                self.assertEqual(texts_outside(figure), [])
                if module.NAME in ("daily_means.png", "diurnal_gpp.png", "diurnal_le.png"):
                    legend = figure.axes[0].get_legend().get_window_extent()
                    covered = [ax.get_title() or ax.get_ylabel() for ax in figure.axes
                               if ax.get_visible() and legend.overlaps(ax.get_window_extent())]
                    self.assertEqual(covered, [], "legend over the curves")


class Months(unittest.TestCase):
    def test_months_follow_the_calendar_that_fits_the_data(self):
        cases = [
            # first and last day of year in the file, {day of year: month}
            (152, 181, {152: 6, 181: 6}),  # June of a common year
            (122, 152, {122: 5, 152: 5}),  # May of a leap year: not 2 May..1 June
            (153, 182, {153: 6, 182: 6}),  # June of a leap year
            (1, 365, {59: 2, 60: 3, 365: 12}),  # a common year
            (1, 366, {59: 2, 60: 2, 61: 3, 366: 12}),  # a leap year
            (181, 200, {181: 6, 182: 7, 200: 7}),  # no month boundary: a common year
        ]
        for first, last, expected in cases:
            with self.subTest(days=(first, last)):
                stamps = [f"{day + (k + 1) / 48:.7f}" for day in range(first, last + 1)
                          for k in range(48)]
                days = Days(stamps, None)
                months = dict(zip(days.doy.astype(int).tolist(), days.months().tolist()))
                self.assertEqual({day: months[day] for day in expected}, expected)


    def test_the_calendar_goes_on_across_a_new_year(self):
        # days of year in file order -> labels of the month panels, the
        # axis label, the day positions (None: as given) and the new years
        cases = [
            (list(range(355, 367)) + list(range(1, 19)), ["Dec", "Jan"],
             "day of year (dashed: new year)", list(range(355, 385)), [366.5]),
            (list(range(360, 366)) + list(range(1, 3)), ["Dec", "Jan"],
             "day of year (dashed: new year)", list(range(360, 368)), [365.5]),
            # a year and a month: two Januaries, named by their year of the run
            (list(range(1, 366)) + list(range(1, 32)), None,
             "day of year (dashed: new year)", list(range(1, 397)), [365.5]),
            (list(range(152, 182)), ["Jun"], "day of year", list(range(152, 182)), []),
            # falling back by half a year is no new year: no calendar
            (list(range(200, 210)) + list(range(100, 110)), None, "day of the run", None, []),
        ]
        for doy, months, label, positions, new_years in cases:
            with self.subTest(first=doy[0], days=len(doy)):
                calendar = Calendar(doy)
                self.assertEqual(calendar.x_label, label)
                numbers = list(range(1, len(doy) + 1))
                self.assertEqual(calendar.x(numbers).tolist(), positions or numbers)
                self.assertEqual(calendar.new_years, new_years)
                groups = calendar.month_groups()
                if months:
                    self.assertEqual([name for name, _ in groups], months)
                    self.assertEqual(sum(int(days.sum()) for _, days in groups), len(doy))
                elif calendar.known:
                    names = [name for name, _ in groups]
                    self.assertEqual(names[0], "Jan (year 1 of the run)")
                    self.assertEqual(names[-1], "Jan (year 2 of the run)")
                    self.assertEqual(len(names), 13)
                else:
                    self.assertIsNone(groups)
        ticks = dict((text, position) for position, text in Calendar(cases[0][0]).ticks())
        self.assertEqual((ticks["355"], ticks["1"], ticks["15"]), (355, 367, 381))


def restamped_across_a_new_year(source, target):
    """A month of a flux data file (48 records a day from its first) moved to
    days of year 355..366 of a leap year and 1.. of the next: each record's
    stamp keeps its time of day."""
    with open(source, encoding="utf-8") as handle:
        lines = handle.read().splitlines()
    first = int(float(lines[2].split(",")[0]))
    out = lines[:2]
    for index, line in enumerate(lines[2:]):
        fields = line.split(",")
        stamp = float(fields[0]) - first
        day = index // 48
        fields[0] = f"{stamp + (355 if day < 12 else 1 - 12):.7f}"
        out.append(",".join(fields))
    return support.write(target, "\n".join(out) + "\n")


class NewYear(unittest.TestCase):
    """DE-Tha's June moved to 21 December .. 18 January (days 355..366,
    1..18), on the southern latitude, where the sun of those days is June's
    at 51 N: the run, its diagnostics table and the figures across the new
    year."""

    @classmethod
    def setUpClass(cls):
        real = os.path.join(support.SHARED_DATA, "real")
        source = os.path.join(real, "DE-Tha_2014-06_bigleaf-FLUXNET2015.csv")
        if not os.path.isfile(source):
            raise unittest.SkipTest(f"the measured data sets are not at {real}; place the "
                                    f"shared folder beside the repository to run this test")
        cls.dir = tempfile.mkdtemp(prefix="fluxcanopy-plot-new-year-")
        d = cls.dir
        cls.flux = restamped_across_a_new_year(source, os.path.join(d, "tha_new_year.csv"))
        control = support.write(os.path.join(d, "control.dat"), support.SHORT_CONTROL)
        cls.runs = os.path.join(d, "runs")
        cls.settings = support.write(
            os.path.join(d, "settings.txt"),
            "Latitude -50.9626\nLongitude 13.5651\nElevation 385\nCanopyHeight 26.5\n"
            f"MeasurementHeight 42.0\nmet {cls.flux}\nout_dir {cls.runs}\nSCE-UA {control}\n"
            "SceUaItteration_each 1\nSceUaItteration_all 1\nRandomSeed 3\n")
        cls.run_stderr = support.run_fluxcanopy(cls.settings).stderr
        cls.diagnostics = next(os.path.join(cls.runs, n) for n in os.listdir(cls.runs)
                               if n.endswith("_diagnostics.csv"))
        cls.doy = list(range(355, 367)) + list(range(1, 19))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_the_diagnostics_table_carries_the_day_of_year_beside_the_day_number(self):
        self.assertIn("355.0208333 to 19.0000000", self.run_stderr)
        rows = support.table_rows(self.diagnostics)
        self.assertEqual(rows[0][:3], ["Date", "DOY", "Records_window"])
        days = rows[2:]
        self.assertEqual([int(row[0]) for row in days], list(range(1, 31)))
        self.assertEqual([int(row[1]) for row in days], self.doy)
        # The daily parameter table keeps its day numbers.
        daily = os.path.join(self.runs, daily_table_name(self.runs))
        self.assertEqual([row[0] for row in support.table_rows(daily)[2:]],
                         [str(day) for day in range(1, 31)] + ["Annual"])

    def test_figures_and_page_follow_the_calendar_across_the_new_year(self):
        out = os.path.join(self.dir, "plots")
        result = plot(self.runs, "--settings", self.settings, "--out", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("warning", result.stderr)
        with open(os.path.join(out, "index.html"), encoding="utf-8") as handle:
            page = handle.read()
        self.assertIn("<tr><td>days of year</td><td>355–366, 1–18 (across a new year)"
                      "</td></tr>", page)
        self.assertNotIn("day of the run", page)
        self.assertNotIn("whole period (", page)
        self.assertIn("months of a leap year, then of a common year across the new year", page)

        positions = list(range(355, 385))
        tables = tables_of(self.runs, settings=self.settings)
        for name in ("parameters_seasonal.png", "daily_means.png"):
            with self.subTest(figure=name):
                figure, _ = figure_module(name).draw(tables)
                bottom = [ax for ax in figure.axes if ax.get_xlabel()][-1]
                self.assertEqual(bottom.get_xlabel(), "day of year (dashed: new year)")
                curve = next(line for line in figure.axes[0].get_lines()
                             if line.get_marker() == "o")
                self.assertEqual([int(x) for x in curve.get_xdata()], positions)
                for ax in figure.axes:
                    # Vertical dashed lines: the new year in every panel.
                    new_years = [line.get_xdata()[0] for line in ax.get_lines()
                                 if line.get_linestyle() == "--" and
                                 line.get_xdata()[0] == line.get_xdata()[1]]
                    self.assertEqual(new_years, [366.5])
                figure.canvas.draw()
                labels = {tick.get_text(): tick.get_position()[0]
                          for tick in bottom.get_xticklabels()}
                self.assertEqual((labels["355"], labels["1"]), (355, 367))
                self.assertEqual(texts_outside(figure), [])
        figure, _ = figure_module("diurnal_gpp.png").draw(tables)
        self.assertEqual([ax.get_title() for ax in figure.axes if ax.get_visible()],
                         ["Dec, days 355–366 (12 d)", "Jan, days 1–18 (18 d)"])

    def test_the_day_of_year_comes_from_the_diagnostics_table_and_else_from_the_stamps(self):
        # Without the DOY column (tables of earlier versions) the stamps of the
        # half-hourly table place the days; without the half-hourly table the
        # DOY column does; without both the days are the run's.
        for case in ("no DOY column", "no half-hourly table", "neither"):
            with self.subTest(case=case):
                folder = copy_run(self.runs, "tha_new_year", os.path.join(self.dir, case))
                diagnostics = os.path.join(folder, os.path.basename(self.diagnostics))
                if case != "no half-hourly table":
                    rows = support.table_rows(diagnostics)
                    support.write(diagnostics, "\n".join(
                        ",".join(row[:1] + row[2:]) for row in rows) + "\n")
                if case != "no DOY column":
                    for name in os.listdir(folder):
                        if "_30Hours" in name:
                            os.unlink(os.path.join(folder, name))
                figure, _ = figure_module("parameters_seasonal.png").draw(tables_of(folder))
                curve = next(line for line in figure.axes[0].get_lines()
                             if line.get_marker() == "o")
                expected = list(range(1, 31)) if case == "neither" else list(range(355, 385))
                self.assertEqual([int(x) for x in curve.get_xdata()], expected)
                self.assertEqual(figure.axes[-1].get_xlabel(),
                                 "day of the run" if case == "neither"
                                 else "day of year (dashed: new year)")


if __name__ == "__main__":
    unittest.main(verbosity=2)
