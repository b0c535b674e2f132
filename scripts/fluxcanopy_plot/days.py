"""Days, hours and months of the records of a half-hourly table."""

import math

import numpy as np

from .tables import table_cell

# First day of year of each month (and the day after December) in a common
# year of 365 days and in a leap year of 366.
COMMON_YEAR_STARTS = (1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366)
LEAP_YEAR_STARTS = (1, 32, 61, 92, 122, 153, 183, 214, 245, 275, 306, 336, 367)


def month_starts(doy):
    """The calendar whose months the days of year `doy` are given: the tables
    carry no year, so a leap year is taken when day 366 occurs, or when the
    data begin on a month's first day or end on a month's last day in a leap
    year's calendar more often than in a common year's (a file of May of a
    leap year holds days 122..152, in a common year 2 May to 1 June)."""
    doy = [int(day) for day in doy]
    if not doy:
        return COMMON_YEAR_STARTS
    if max(doy) >= 366:
        return LEAP_YEAR_STARTS

    def on_boundaries(starts):
        return (min(doy) in starts[:-1]) + (max(doy) + 1 in starts[1:])

    return (LEAP_YEAR_STARTS if on_boundaries(LEAP_YEAR_STARTS) > on_boundaries(COMMON_YEAR_STARTS)
            else COMMON_YEAR_STARTS)


def infer_runs_per_day(stamps):
    steps = np.diff(stamps)
    steps = steps[np.isfinite(steps) & (steps > 0) & (steps < 1)]
    if steps.size == 0:
        return 48
    per_day = int(round(1.0 / float(np.median(steps))))
    return per_day if per_day >= 1 else 48


class Days:
    """Days and hours of the records of a half-hourly table. A run takes
    record r to its day r // RunPerDay; the day's day of year is the integer
    part of the stamp of its first record, and the hour of a record is its
    stamp's distance from that day's start (local standard time)."""

    def __init__(self, dates, runs_per_day):
        stamps = np.array([table_cell(text) for text in dates], dtype=float)
        count = len(stamps)
        self.runs_per_day = runs_per_day or infer_runs_per_day(stamps)
        per_day = self.runs_per_day
        self.record_day = np.arange(count) // per_day
        self.count = int(math.ceil(count / per_day))
        self.slot = np.arange(count) % per_day
        first_stamps = stamps[::per_day]
        self.doy = np.floor(first_stamps)
        self.by_doy = bool(count and np.all(np.isfinite(first_stamps)) and
                           np.all(np.diff(self.doy) > 0))
        slot_hours = (np.arange(per_day) + 0.5) * 24.0 / per_day
        if self.by_doy:
            hours = (stamps - self.doy[self.record_day]) * 24.0
            for slot in range(per_day):
                in_slot = hours[self.slot == slot]
                in_slot = in_slot[np.isfinite(in_slot)]
                if in_slot.size:
                    slot_hours[slot] = float(np.mean(in_slot))
        self.slot_hours = slot_hours
        self.month_starts = month_starts(self.doy) if self.by_doy else None

    def x(self, day_numbers):
        """Day numbers (1-based) as day of year where the stamps allow it."""
        day_numbers = np.asarray(day_numbers, dtype=float)
        if not self.by_doy:
            return day_numbers
        index = day_numbers.astype(int) - 1
        inside = (index >= 0) & (index < self.count)
        return np.where(inside, self.doy[np.clip(index, 0, self.count - 1)], day_numbers)

    @property
    def x_label(self):
        return "day of year" if self.by_doy else "day of the run"

    def months(self):
        """Month (1..12) of every day, or None when the stamps give no day of year."""
        if not self.by_doy:
            return None
        doy = np.clip(self.doy, 1, 366)
        return np.searchsorted(self.month_starts, doy, side="right").clip(1, 12)

    @property
    def calendar(self):
        """Which year's months `months` gives, for captions."""
        if self.month_starts is None:
            return "no day of year in the tables: one panel for the whole period"
        kind = "a leap year" if self.month_starts == LEAP_YEAR_STARTS else "a common year"
        return f"months of {kind}, as the tables carry no year"
