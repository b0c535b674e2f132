#!/usr/bin/env python3
"""Prints the medians of build/bench/objective_models' JSON output as a table:
each case with its fast and reference cost and the ratio fast / reference,
both measured in the same run (CPU time, so other processes on the machine
inflate both alike)."""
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
    print(f"{'case':58} {'fast':>10} {'reference':>10} {'ratio':>6}")
    for name, fast in medians.items():
        if not name.endswith("reference:0"):
            continue
        ref = medians.get(name[:-1] + "1")
        if ref is None:
            continue
        if "per_leaf" in fast:
            unit = "ns/leaf"
            f_val, r_val = fast["per_leaf"] * 1e9, ref["per_leaf"] * 1e9
        else:
            unit = "us/day"
            f_val, r_val = fast["cpu_time"], ref["cpu_time"]
        case = name.replace("BM_", "").replace("/reference:0", "")
        print(f"{case:58} {f_val:8.1f}   {r_val:8.1f}   {f_val / r_val:6.3f}  {unit}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/bench-results/objective_models.json")
