"""Pieces every part of the plot program uses: the program's messages, the
error that ends a call, units written for axes and the figure canvas."""

import math
import re
import sys

import numpy as np

PROG = "fluxcanopy-plot"

MISSING_VALUE = -99999.9  # marker of a missing value in every output table
ARCHIVE_MISSING = -9999.0  # missing code of the public flux archives
DPI = 150

COLOUR_OBSERVED = "tab:blue"
COLOUR_MODELLED = "tab:orange"
COLOUR_FIT = "tab:green"


class RunError(Exception):
    """A failure that ends the program with one error line and status 1."""

    def __init__(self, what, path, reason, details=()):
        super().__init__(f"{what}: {path}: {reason}")
        self.details = list(details)


def warn(what, path, reason):
    print(f"{PROG}: warning: {what}: {path}: {reason}", file=sys.stderr)


def say(text):
    print(f"{PROG}: {text}", file=sys.stderr)


def pretty_unit(unit):
    """'umol m-2 s-1' -> 'µmol m⁻² s⁻¹'; '--' and '-' -> ''."""
    if unit.strip() in ("--", "-", ""):
        return ""
    superscripts = str.maketrans("-0123456789", "⁻⁰¹²³⁴⁵⁶⁷⁸⁹")
    unit = re.sub(r"\bumol\b", "µmol", unit.strip())
    return re.sub(r"(?<=[A-Za-z)])(-?\d+)\b", lambda m: m.group(1).translate(superscripts), unit)


def axis_label(name, unit):
    unit = pretty_unit(unit)
    return f"{name} ({unit})" if unit else name


def number(value, digits=4):
    """A number for the index page; never 'nan'."""
    if value is None or (isinstance(value, float) and not math.isfinite(value)):
        return "missing"
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    return f"{value:.{digits}f}"


def new_figure(width, height):
    # Imported here, after the arguments and the run are known, so that
    # usage errors and --help answer at once.
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib.figure import Figure
    return Figure(figsize=(width, height), dpi=DPI, layout="constrained")


def spans(xs):
    """Consecutive runs of whole days as (first, last) pairs."""
    result = []
    for x in sorted(xs):
        if result and x - result[-1][1] <= 1:
            result[-1][1] = x
        else:
            result.append([x, x])
    return result
