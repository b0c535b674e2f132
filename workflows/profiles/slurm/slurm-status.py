#!/usr/bin/env python3
"""The state of one Slurm job for Snakemake: prints `running`, `success` or
`failed` for the job id given (sbatch --parsable's answer).

Snakemake asks this instead of waiting for the job script's own end marker,
so a job that Slurm kills (time or memory limit, node failure, scancel) is
reported failed rather than waited for forever. The state comes from
`scontrol show job` while Slurm still holds the job, then from the
accounting database (`sacct`), then from the job completion list
(`sacct --completion`) on a cluster without accounting. Always exits 0:
a question Slurm cannot answer at the moment is `running`, asked again at
the next poll."""

import subprocess
import sys

RUNNING = {"PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "SUSPENDED", "REQUEUED",
           "REQUEUE_FED", "REQUEUE_HOLD", "RESIZING", "SIGNALING", "STAGE_OUT", "STOPPED",
           "PREEMPTED", "RESV_DEL_HOLD", "SPECIAL_EXIT"}


def answer(command):
    """Standard output of a command, or None when it fails or cannot run."""
    try:
        result = subprocess.run(command, capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return result.stdout if result.returncode == 0 else None


def state(job):
    shown = answer(["scontrol", "show", "job", "--oneliner", job])
    if shown:
        for field in shown.split():
            if field.startswith("JobState="):
                return field[len("JobState="):]
    for extra in ([], ["--completion"]):
        listed = answer(["sacct", *extra, "--jobs", job, "--noheader", "--parsable2",
                         "--format=JobID,State"])
        for line in (listed or "").splitlines():
            fields = line.split("|")
            if len(fields) == 2 and fields[0] == job:
                # "CANCELLED by 1000" carries who cancelled it
                return fields[1].split()[0]
    return None


def main():
    if len(sys.argv) != 2:
        print("usage: slurm-status.py JOB_ID", file=sys.stderr)
        print("running")
        return
    job = sys.argv[1].split(";")[0].strip()
    found = state(job)
    if found is None or found in RUNNING:
        print("running")
    elif found == "COMPLETED":
        print("success")
    else:
        print("failed")


if __name__ == "__main__":
    main()
