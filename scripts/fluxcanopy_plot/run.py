"""A run's files found by their names in an output folder, the choice of one
run, and the run's settings file."""

import os
import re

from .common import RunError

TAGS = r"(?:BallBerry|Leuning)_[^_/]*_mw\d+"
MODE = r"Inv|Fwd\.cp|Fwd"
RUN_FILES = (
    ("physiological", re.compile(
        rf"^(?P<stem>.+)\.(?P<mode>{MODE})\.Physiological_30Hours_(?P<tags>{TAGS})\.csv$")),
    ("statistics", re.compile(rf"^(?P<stem>.+)\.(?P<mode>{MODE})_statistics_(?P<tags>{TAGS})\.csv$")),
    ("diagnostics", re.compile(
        rf"^(?P<stem>.+)\.(?P<mode>{MODE})_DailyPRM_(?P<tags>{TAGS})_diagnostics\.csv$")),
    ("posterior", re.compile(
        rf"^(?P<stem>.+)\.(?P<mode>{MODE})_DailyPRM_(?P<tags>{TAGS})_posterior\.csv$")),
    ("parameters", re.compile(rf"^(?P<stem>.+)\.(?P<mode>{MODE})_DailyPRM_(?P<tags>{TAGS})\.csv$")),
    ("leaf", re.compile(rf"^(?P<stem>.+)\.(?P<mode>{MODE})_DailyLeafPRM_(?P<tags>{TAGS})\.csv$")),
)


class Run:
    """The files of one run: those sharing the data set's stem, the mode tag
    and the model tags. Named after its physiological half-hourly table."""

    def __init__(self, directory, stem, mode, tags):
        self.directory, self.stem, self.mode, self.tags = directory, stem, mode, tags
        self.name = f"{stem}.{mode}.Physiological_30Hours_{tags}"
        self.files = {}
        physical = os.path.join(directory, f"{stem}.{mode}.Physical_30Hours.csv")
        if os.path.isfile(physical):
            self.files["physical"] = physical

    @property
    def inversion(self):
        return self.mode == "Inv"

    @property
    def short_name(self):
        return f"{self.stem}.{self.mode}_{self.tags}"


def find_runs(directory):
    try:
        names = sorted(os.listdir(directory))
    except OSError as error:
        raise RunError("cannot read output directory", directory, error.strerror) from error
    runs = {}
    for name in names:
        for kind, pattern in RUN_FILES:
            match = pattern.match(name)
            if match:
                key = (match["stem"], match["mode"], match["tags"])
                run = runs.setdefault(key, Run(directory, *key))
                run.files[kind] = os.path.join(directory, name)
                break
    return sorted(runs.values(), key=lambda run: run.name)


def choose_run(runs, directory, wanted):
    if not runs:
        raise RunError("no run outputs", directory,
                       "no file named like a fluxcanopy output table (for example "
                       "<stem>.Inv.Physiological_30Hours_<model>.csv)")
    if wanted is None:
        if len(runs) > 1:
            raise RunError("several runs", directory,
                           "choose one with --run NAME (a name below or a unique prefix of it)",
                           [run.name for run in runs])
        return runs[0]
    wanted = wanted[:-4] if wanted.endswith(".csv") else wanted
    chosen = [run for run in runs if run.name == wanted] or \
        [run for run in runs if run.name.startswith(wanted)]
    if not chosen:
        raise RunError("no run of this name", wanted, f"the runs in {directory} are below",
                       [run.name for run in runs])
    if len(chosen) > 1:
        raise RunError("run name not unique", wanted, "it begins the names of several runs",
                       [run.name for run in chosen])
    return chosen[0]


SETTINGS_LINE = re.compile(r"^([A-Za-z][A-Za-z0-9_\-]*)(?:\s*=\s*|\s+)(.*)$")


def read_settings(path):
    """Key-value pairs of a settings file: `key value` or `key = value`, `//`
    comments, a value in double quotes taken as written. Returns (dict, text)."""
    try:
        with open(path, encoding="utf-8-sig", errors="replace") as handle:
            text = handle.read()
    except OSError as error:
        raise RunError("cannot read settings file", path, error.strerror) from error
    settings = {}
    for line in text.splitlines():
        if line.startswith("//"):
            continue
        match = SETTINGS_LINE.match(line)
        if not match:
            continue
        key, rest = match.group(1), match.group(2).strip()
        if rest.startswith('"'):
            end = rest.find('"', 1)
            value = rest[1:end] if end > 0 else rest[1:]
        else:
            comment = rest.find("//")
            value = re.sub(r"\s+", "", rest if comment < 0 else rest[:comment])
        settings[key] = value
    return settings, text


def input_path(value, settings_path):
    """A path of a settings file is relative to the working directory (as for
    the run); when nothing is there, the settings file's folder is tried."""
    if os.path.isabs(value) or os.path.exists(value):
        return value
    beside = os.path.join(os.path.dirname(settings_path), value)
    return beside if os.path.exists(beside) else value
