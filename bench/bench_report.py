#!/usr/bin/env python3
"""Prints the medians of build/bench/objective_models' JSON output as a table:
each case with its fast and reference cost and the ratio fast / reference,
and, where the vector lanes serve the case, the fast form without them
(scalar) and the ratio fast / scalar; all measured in the same run (CPU
time, so other processes on the machine inflate them alike)."""
import json
import sys


def main(path):
    with open(path) as f:
        report = json.load(f)
    medians = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        name = b["run_name"] if "run_name" in b else b["name"]
        medians[name] = b
    load = report.get("context", {}).get("load_avg", [])
    print("load average at start: " + " ".join(f"{x:.2f}" for x in load))
    print(f"{'case':50} {'fast':>8} {'reference':>10} {'ratio':>6} {'scalar':>8} {'ratio':>6}")
    for name, fast in medians.items():
        if not name.endswith("form:0"):
            continue
        ref = medians.get(name[:-1] + "1")
        if ref is None:
            continue
        scalar = medians.get(name[:-1] + "2")

        def value(b):
            return b["per_leaf"] * 1e9 if "per_leaf" in b else b["cpu_time"]

        unit = "ns/leaf" if "per_leaf" in fast else "us/day"
        f_val, r_val = value(fast), value(ref)
        case = name.replace("BM_", "").replace("/form:0", "")
        line = f"{case:50} {f_val:8.1f} {r_val:10.1f} {f_val / r_val:6.3f}"
        if scalar is not None:
            s_val = value(scalar)
            line += f" {s_val:8.1f} {f_val / s_val:6.3f}"
        else:
            line += " " * 16
        print(f"{line}  {unit}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/bench-results/objective_models.json")
