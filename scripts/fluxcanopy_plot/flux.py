"""The observed fluxes of the run's flux data file, and the agreement sums
between observed and modelled values."""

import math
import re

import numpy as np

from .common import ARCHIVE_MISSING, RunError

# Bounds of the pairs used for agreement statistics, as the run's own
# statistics file uses them: GPP in umol m-2 s-1, LE in W m-2.
GPP_BOUNDS = (0.0, 100.0)
LE_BOUNDS = (0.0, 900.0)

# Flux data file: field positions after the day field (0).
FLUX_FIELD_LE = 13  # W m-2
FLUX_FIELD_GPP = 14  # umol m-2 s-1

ATOF_PREFIX = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?")


def flux_cell(text):
    """A field of the flux data file read as the run reads it: "#N/A" and the
    archives' -9999 are missing, other text is converted like C atof."""
    text = text.strip()
    if text == "#N/A" or text.lower().lstrip("+-").startswith(("nan", "inf")):
        return math.nan
    match = ATOF_PREFIX.match(text)
    value = float(match.group()) if match else 0.0
    if not math.isfinite(value) or value == ARCHIVE_MISSING:
        return math.nan
    return value


class FluxFile:
    """Day field, observed LE (W m-2) and GPP (umol m-2 s-1) of a flux data file."""

    def __init__(self, path):
        self.path = path
        try:
            with open(path, encoding="utf-8-sig", errors="replace") as handle:
                lines = handle.read().splitlines()
        except OSError as error:
            raise RunError("cannot read flux data file", path, error.strerror) from error
        records = [line.lstrip(" \t").split(",") for line in lines[2:] if line.strip()]
        self.dates = [fields[0].strip() for fields in records]
        self.le = np.array([flux_cell(f[FLUX_FIELD_LE]) if len(f) > FLUX_FIELD_LE else math.nan
                            for f in records])
        self.gpp = np.array([flux_cell(f[FLUX_FIELD_GPP]) if len(f) > FLUX_FIELD_GPP else math.nan
                             for f in records])

    def mismatch(self, dates):
        """Why this file is not the input of a table with these day stamps, or None."""
        if len(dates) != len(self.dates):
            return f"{len(self.dates)} records, the run's half-hourly table has {len(dates)}"
        for index in (0, len(dates) // 2, len(dates) - 1):
            if dates and abs(flux_cell(dates[index]) - flux_cell(self.dates[index])) > 1e-6:
                return (f"record {index + 1} is stamped {self.dates[index]}, "
                        f"in the run's table {dates[index]}")
        return None


def agreement(observed, modelled):
    """R, RMSE, the slope and intercept of modelled on observed, n; the same
    sums as the run's statistics file. Undefined values are nan."""
    n = observed.size
    result = {"n": n, "R": math.nan, "RMSE": math.nan, "slope": math.nan,
              "intercept": math.nan}
    if n == 0:
        return result
    s_om = float(np.sum(observed * modelled) - np.sum(observed) * np.sum(modelled) / n)
    s_oo = float(np.sum(observed ** 2) - np.sum(observed) ** 2 / n)
    s_mm = float(np.sum(modelled ** 2) - np.sum(modelled) ** 2 / n)
    result["RMSE"] = float(np.sqrt(np.mean((modelled - observed) ** 2)))
    if s_oo > 0 and s_mm > 0:
        result["R"] = math.sqrt(s_om * s_om / (s_oo * s_mm))
    if s_oo > 0:
        result["slope"] = s_om / s_oo
        result["intercept"] = float(np.mean(modelled) - result["slope"] * np.mean(observed))
    return result
