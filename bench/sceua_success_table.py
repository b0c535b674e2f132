#!/usr/bin/env python3
"""Success rate and median evaluation count of the SCE-UA optimizer on the
standard test functions: runs sceua_functions with seeds N+1..N+20 for each
function and counts the searches whose value lies within 1e-3 of the known
global minimum."""
import statistics
import subprocess
import sys
from pathlib import Path

MINIMA = {
    "sphere": 0.0,
    "rosenbrock": 0.0,
    "griewank": 0.0,
    "goldstein_price": 3.0,
    "six_hump_camel": -1.0316284534898774,
    "rastrigin": -2.0,
    "hartmann6": -3.3223680114155120,
    "shekel5": -10.153199679058231,
    "shekel7": -10.402940566818666,
    "shekel10": -10.536409816692046,
}


def main():
    program = sys.argv[1]
    controls = Path(sys.argv[2]) if len(sys.argv) > 2 else Path(__file__).parent / "controls"
    seed = sys.argv[3] if len(sys.argv) > 3 else "0"
    total = 0
    print("| function | successes / 20 | median evaluations |")
    print("|---|---|---|")
    for name, minimum in MINIMA.items():
        out = subprocess.run([program, "--control", str(controls / f"{name}.prm.dat"), "--function",
                              name, "--seed", seed, "--searches", "20"],
                             capture_output=True, text=True, check=True).stdout
        values, calls = [], []
        for line in out.splitlines():
            if line.startswith("search="):
                fields = dict(f.split("=", 1) for f in line.split())
                values.append(float(fields["value"]))
                calls.append(int(fields["evaluations"]))
        successes = sum(abs(v - minimum) <= 1e-3 for v in values)
        total += successes
        print(f"| {name} | {successes} | {statistics.median(calls):g} |")
    print(f"| total | {total} / 200 | |")


if __name__ == "__main__":
    main()
