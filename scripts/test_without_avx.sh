#!/usr/bin/env bash
# Runs the vector lanes' identity tests on an emulated x86-64 processor
# without AVX (qemu-user's Nehalem: SSE4.2, no AVX, no AES), so that the
# whole test program is shown to run there and its lanes to give the scalar
# code's numbers in the instruction sets that processor has. Exit 77
# (SKIPPED) with the reason where qemu-x86_64 is missing or the machine is
# not x86-64. Usage: test_without_avx.sh FLUXCANOPY_TESTS_BINARY
set -euo pipefail
binary=$1
if [ "$(uname -m)" != x86_64 ]; then
  echo "SKIPPED: not an x86-64 machine"
  exit 77
fi
if ! command -v qemu-x86_64 >/dev/null 2>&1; then
  echo "SKIPPED: qemu-x86_64 not found (Debian package qemu-user; ensure_test_tools installs it)"
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
qemu-x86_64 -cpu Nehalem "$binary" \
  --gtest_filter='ObjectiveModels.EqualTheReference*:C3Lanes.*' \
  --gtest_output=xml:"$out/result.xml"
# The property C3Lanes.RunInTheBestTargetWithThePortableOneLast records.
targets=$(grep -oE '(name="lane_targets" value|lane_targets)="[^"]*"' "$out/result.xml" |
  head -1 | sed -E 's/.*="([^"]*)"$/\1/' || true)
echo "the lanes' instruction sets on the emulated processor: ${targets:-none recorded}"
if [ -z "$targets" ] || grep -q AVX <<<"$targets"; then
  echo "test_without_avx: expected a list of instruction sets without AVX" >&2
  exit 1
fi
