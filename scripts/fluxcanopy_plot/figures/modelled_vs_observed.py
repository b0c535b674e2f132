"""modelled_vs_observed.png: half-hourly modelled against observed GPP and
LE as hexagonal bins, the 1:1 line and the regression of modelled on
observed values, over the pairs the statistics file uses."""

import math

from ..common import new_figure, number, pretty_unit, warn

NAME = "modelled_vs_observed.png"
ORDER = 30


def draw(tables):
    pairs = [series for series in tables.fluxes if series.observed is not None]
    if not pairs:
        if tables.flux is not None and tables.fluxes:
            warn("figure skipped", NAME, "no pair of observed and modelled values")
        return None
    figure = new_figure(5.2 * len(pairs), 5.0)
    axes = figure.subplots(1, len(pairs), squeeze=False)[0]
    for ax, series in zip(axes, pairs):
        observed, modelled = series.observed[series.mask], series.modelled[series.mask]
        stats = tables.agreement[series.title]
        unit = pretty_unit(series.unit)
        top = float(max(observed.max(), modelled.max())) * 1.05 or 1.0
        image = ax.hexbin(observed, modelled, gridsize=45, extent=(0, top, 0, top), bins="log",
                          mincnt=1, cmap="viridis")
        figure.colorbar(image, ax=ax, label="half-hours per cell", shrink=0.8)
        ax.plot([0, top], [0, top], color="black", lw=1, ls="--", label="1:1")
        if math.isfinite(stats["slope"]):
            ax.plot([0, top], [stats["intercept"], stats["intercept"] + stats["slope"] * top],
                    color="tab:red", lw=1.2, label="regression of modelled on observed")
        ax.set_xlim(0, top)
        ax.set_ylim(0, top)
        ax.set_aspect("equal")
        ax.set_xlabel(f"observed {series.title} ({unit})")
        ax.set_ylabel(f"modelled {series.title} ({unit})")
        ax.set_title(f"{series.title}, half-hourly")
        ax.text(0.03, 0.97, f"R = {number(stats['R'], 3)}\n"
                            f"RMSE = {number(stats['RMSE'], 3)} {unit}\n"
                            f"slope = {number(stats['slope'], 3)}\nn = {stats['n']}",
                transform=ax.transAxes, va="top", ha="left", fontsize=9,
                bbox={"boxstyle": "round", "facecolor": "white", "alpha": 0.85})
        ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), ncol=2, fontsize=8,
                  frameon=False)
    return figure, (
        f"Half-hourly modelled against observed {' and '.join(s.title for s in pairs)} "
        f"(hexagons coloured by the number of half-hours), the 1:1 line and the regression of "
        f"modelled on observed values; pairs where both lie in 0..100 umol m-2 s-1 (GPP) or "
        f"0..900 W m-2 (LE) and the model gave a result. Observed LE includes soil "
        f"evaporation, modelled LE is canopy transpiration only.")
