"""parameters_seasonal.png: the daily fitted parameters over the season.

Panels: Vcmax25, Jmax25, the fitted ratio Jmax25/Vcmax25, m and B from the
daily parameter table (the control file's second parameter is the ratio;
Jmax25 is Vcmax25 times it). Each panel shows the daily fit, the spread of
the repeated searches as a band (cut at 0: none of these parameters is
negative), the posterior 2.5-97.5 % interval when the run wrote the
posterior table, beside it the Laplace interval (fit +- 1.96 standard
errors of the diagnostics table) when the table has them, the whole-period (Annual) value, days not fitted and the
days on which the diagnostics table reports the parameter at a bound of the
search (the ratio's bounds marked on the ratio)."""

import math
import textwrap

import numpy as np

from ..common import COLOUR_FIT, axis_label, new_figure, pretty_unit, spans, warn
from ..tables import RATIO, table_cell

NAME = "parameters_seasonal.png"
ORDER = 10

COLOUR_POSTERIOR = "tab:cyan"
COLOUR_TOP_LEAF = "tab:orange"
COLOUR_LAPLACE = "tab:green"
LAPLACE_Z = 1.96  # a Gaussian's 95 % interval: fit +- 1.96 SE
SPREAD_OFFSET = 6  # the spread of column k of the daily parameter table is column k + 6


class Panel:
    """One parameter: its daily values, spread, Annual value, the fitted
    parameter whose bound marks and posterior it shows, and its axis label."""

    def __init__(self, label, values, spread, annual, fitted, top_leaf=None):
        self.label, self.values, self.spread = label, values, spread
        self.annual, self.fitted = annual, fitted
        self.top_leaf = top_leaf  # the top leaf's values per m² of leaf, beside the fitted ones


def ground_or_leaf(name, unit):
    """Axis label saying whether a capacity is per m² of ground (canopy) or of
    leaf: the big-leaf and two-leaf models fit canopy values, the layered
    models' tables name their per-leaf columns `..._leaf`."""
    unit = pretty_unit(unit)
    if name.lower().endswith("_leaf"):
        return f"{name}\n({unit.replace('m⁻²', 'm⁻² leaf')})"
    return f"canopy {name}\n({unit.replace('m⁻²', 'm⁻² ground')})"


def panels_of(parameters, rows, annual_row, top_leaf=None):
    """The five panels; `top_leaf(name)` gives the daily leaf table's column
    `name` on the rows' days (the top leaf's Vcmax25 and Jmax25)."""
    def column(col):
        return parameters.values(col, rows)

    def annual(col):
        if annual_row is None or col >= len(annual_row):
            return math.nan
        return table_cell(annual_row[col])

    def name(col):
        return parameters.names[col] if col < len(parameters.names) else f"column {col}"

    vcmax, jmax = column(1), column(2)
    with np.errstate(invalid="ignore", divide="ignore"):
        ratio = np.where(vcmax > 0, jmax / vcmax, np.nan)
        annual_ratio = annual(2) / annual(1) if annual(1) > 0 else math.nan
    no_spread = np.full(len(rows), np.nan)
    leaf = top_leaf or (lambda _: None)
    return [
        Panel(ground_or_leaf(name(1), parameters.unit(1)), vcmax,
              column(1 + SPREAD_OFFSET), annual(1), "Vcmax25", leaf("vcmax25_leaf")),
        Panel(ground_or_leaf(name(2), parameters.unit(2)), jmax,
              column(2 + SPREAD_OFFSET), annual(2), None, leaf("jmax25_leaf")),
        Panel(f"{RATIO}\n(ratio, fitted)", ratio, no_spread, annual_ratio, RATIO),
        Panel(axis_label(name(4), parameters.unit(4)), column(4),
              column(4 + SPREAD_OFFSET), annual(4), "m"),
        Panel(ground_or_leaf(name(5), parameters.unit(5)), column(5),
              column(5 + SPREAD_OFFSET), annual(5), "B"),
    ]


def held_value(panel, standard_error):
    """The value of a panel whose every day is the same within rounding and
    has no standard error (a parameter held by equal bounds), or None;
    panels with a top-leaf line vary with the LAI and are never held."""
    values = panel.values[np.isfinite(panel.values)]
    if values.size == 0 or (panel.top_leaf is not None and np.isfinite(panel.top_leaf).any()):
        return None
    if standard_error is not None and np.isfinite(standard_error).any():
        return None
    scale = max(float(np.abs(values).max()), 1e-12)
    return float(np.median(values)) if np.ptp(values) <= 1e-6 * scale else None


def draw(tables):
    parameters = tables.parameters
    if parameters is None:
        if tables.run.inversion:
            warn("no daily parameter table", tables.run.name, "seasonal parameter figure skipped")
        return None
    rows = parameters.day_rows
    if not rows:
        warn("figure skipped", NAME, "the daily parameter table has no day rows")
        return None
    day_numbers = np.array([int(row[0]) for row in rows])
    panels = panels_of(parameters, rows, parameters.annual_row,
                       lambda name: tables.top_leaf(name, day_numbers))
    if not any(np.isfinite(panel.values).any() for panel in panels):
        warn("figure skipped", NAME, "no day has fitted parameters")
        return None
    calendar = tables.calendar
    x = calendar.x(day_numbers) if calendar else day_numbers.astype(float)
    x_of_day = dict(zip(day_numbers.tolist(), x.tolist()))
    diagnostics, posterior = tables.diagnostics, tables.posterior

    figure = new_figure(9, 11)
    axes = figure.subplots(len(panels), 1, sharex=True)
    for ax, panel in zip(axes, panels):
        if diagnostics:
            not_fitted = spans(x_of_day[d] for d in diagnostics.not_fitted if d in x_of_day)
            for number_of_span, (first, last) in enumerate(not_fitted):
                ax.axvspan(first - 0.5, last + 0.5, color="0.85", lw=0,
                           label="not fitted" if number_of_span == 0 else None)
        values = panel.values
        if posterior and panel.fitted and posterior.of(panel.fitted):
            name = posterior.of(panel.fitted)
            low, high = posterior.get(name, "q2.5"), posterior.get(name, "q97.5")
            if np.isfinite(low).any():
                ax.fill_between(x, low, high, color=COLOUR_POSTERIOR, alpha=0.3, lw=0,
                                label="posterior 2.5–97.5 %")
        standard_error = (diagnostics.standard_error(panel.fitted, day_numbers)
                          if diagnostics and panel.fitted else None)
        if standard_error is not None:
            shown = np.isfinite(standard_error) & np.isfinite(values)
            if shown.any():
                ax.errorbar(x[shown], values[shown], yerr=LAPLACE_Z * standard_error[shown],
                            fmt="none", ecolor=COLOUR_LAPLACE, elinewidth=0.8, alpha=0.8,
                            label="Laplace fit ± 1.96 SE (diagnostics table)")
        if np.isfinite(panel.spread).any():
            ax.fill_between(x, np.maximum(values - panel.spread, 0.0), values + panel.spread,
                            color=COLOUR_FIT, alpha=0.3, lw=0, label="± spread of the searches")
        ax.plot(x, values, "-o", color=COLOUR_FIT, ms=2.5, lw=1, label="daily fit")
        if panel.top_leaf is not None and np.isfinite(panel.top_leaf).any():
            ax.plot(x, panel.top_leaf, "-", color=COLOUR_TOP_LEAF, lw=1,
                    label="top leaf, per m² of leaf (daily leaf table)")
        if math.isfinite(panel.annual):
            ax.axhline(panel.annual, color="tab:purple", ls="--", lw=1.2,
                       label="whole period (Annual)")
            ax.text(1.0, 1.0, f"whole period {panel.annual:.4g}", transform=ax.transAxes,
                    ha="right", va="bottom", fontsize=8, color="tab:purple")
        if diagnostics and panel.fitted:
            value_of_day = dict(zip(day_numbers.tolist(), values.tolist()))
            for side, marker, colour in (("upper", "^", "tab:red"), ("lower", "v", "tab:blue")):
                marked = [(x_of_day[d], value_of_day[d])
                          for d, items in diagnostics.bounds.items() if d in x_of_day
                          for fitted, item_side in items
                          if fitted == panel.fitted and item_side == side]
                marked = [(px, py) for px, py in marked if math.isfinite(py)]
                if marked:
                    ax.plot(*zip(*marked), linestyle="none", marker=marker, ms=5, mfc="none",
                            mec=colour, mew=1.0, label=f"at {side} bound of the search")
        if not np.isfinite(values).any():
            ax.text(0.5, 0.5, "no fitted value", transform=ax.transAxes, ha="center")
        elif held_value(panel, standard_error) is not None:
            # Held by equal bounds: the table's rounding would show as noise
            # on an axis offset by the value.
            held = held_value(panel, standard_error)
            margin = 0.05 * abs(held) if held else 1.0
            ax.set_ylim(held - margin, held + margin)
            ax.ticklabel_format(axis="y", useOffset=False)
            ax.text(0.01, 0.95, f"held at {held:.4g} (equal bounds)", transform=ax.transAxes,
                    ha="left", va="top", fontsize=8)
        ax.set_ylabel(panel.label, fontsize=9)
        ax.grid(True, color="0.9", lw=0.6)
        if calendar:
            calendar.style_axis(ax, label=ax is axes[-1])
    figure.align_ylabels(axes)
    if not calendar:
        axes[-1].set_xlabel("day of the run")
    legend = {}
    for ax in axes:
        for handle, label in zip(*ax.get_legend_handles_labels()):
            legend.setdefault(label, handle)
    axes[0].legend(legend.values(), legend.keys(), loc="lower center", bbox_to_anchor=(0.5, 1.08),
                   ncol=len(legend) if len(legend) <= 4 else 3, fontsize=8, frameon=False)
    figure.suptitle("Daily fitted parameters (window centred on each day)")
    figure.supxlabel(textwrap.fill(canopy_note(parameters, tables.leaf_table_name), 115,
                                   break_on_hyphens=False),
                     fontsize=8)
    with_laplace = bool(diagnostics and diagnostics.standard_errors)
    return figure, caption(posterior is not None, with_laplace)


def canopy_note(parameters, leaf_table):
    where = f"the daily leaf parameter table ({leaf_table})" if leaf_table else \
        "the daily leaf parameter table (DailyLeafPRM)"
    if len(parameters.names) > 1 and parameters.names[1].lower().endswith("_leaf"):
        scale = ("Vcmax25, Jmax25 and B of this canopy model are per m² of leaf; the canopy "
                 f"values per m² of ground are in {where}.")
    else:
        scale = ("Vcmax25, Jmax25 and B are canopy values per m² of ground; the per-leaf-area "
                 f"values are in {where}.")
    return (f"{scale} The control file's second parameter is the ratio {RATIO}: its bound "
            "marks are on the ratio's panel.")


def caption(with_posterior, with_laplace=False):
    band = (" The posterior 2.5–97.5 % interval of each fitted parameter (from the posterior "
            "table) is a second band." if with_posterior else "")
    if with_laplace:
        band += (" Vertical bars: the fit ± 1.96 Laplace standard errors of the diagnostics "
                 "table (a Gaussian approximation at the optimum, missing where the parameter "
                 "ended at a bound)" + (": where they are much narrower than the posterior "
                                        "band, the posterior's error model or a non-Gaussian "
                                        "shape widens the interval." if with_posterior else "."))
    return ("Daily Vcmax25, Jmax25, the ratio Jmax25/Vcmax25 (the fitted parameter; Jmax25 is "
            "Vcmax25 times it), m and B fitted in the window centred on each day, with the "
            "spread of the repeated searches as a band (cut at 0), the whole-period (Annual) "
            "value as a dashed line, days not fitted shaded and parameters that ended at a "
            "bound of the search marked." + band + " Vcmax25, Jmax25 and B are canopy values "
            "per m² of ground (per m² of leaf for the layered canopy models, whose columns "
            "end in _leaf); the top leaf's Vcmax25 and Jmax25 per m² of leaf (from the daily "
            "leaf parameter table) are a second line on their panels: compare those with "
            "leaf measurements.")
