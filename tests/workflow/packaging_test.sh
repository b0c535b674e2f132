#!/usr/bin/env bash
# Packaging: `cmake --install` puts the three programs, the example year and
# the workflow into a prefix, the installed plot script answers --help, and a
# configuration with -DFLUXCANOPY_TESTS=OFF does not look for GoogleTest.
# Argument: the build directory (already built).
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
programs=(fluxcanopy fluxcanopy-plot)
if [ -e "$build/fluxcanopy-import" ]; then
  programs+=(fluxcanopy-import)
fi
for program in "${programs[@]}"; do
  [ -x "$work/prefix/bin/$program" ] || fail "bin/$program not installed or not executable"
done
for file in example/example_site.csv example/scein.prm.dat example/forward_parameters.csv \
    example/forward_settings.txt workflows/Snakefile workflows/site_years.py \
    workflows/config.example.yaml workflows/profiles/slurm/config.yaml; do
  [ -s "$work/prefix/share/fluxcanopy/$file" ] || fail "share/fluxcanopy/$file not installed"
done
[ -x "$work/prefix/share/fluxcanopy/workflows/profiles/slurm/slurm-status.py" ] ||
  fail "the Slurm profile's status script is not installed or not executable"
"$work/prefix/bin/fluxcanopy-plot" --help | grep -q '^usage: fluxcanopy-plot' ||
  fail "installed fluxcanopy-plot --help"

cmake -S "$source_dir" -B "$work/no-tests" -DFLUXCANOPY_TESTS=OFF -DFLUXCANOPY_BENCHMARKS=OFF \
  >/dev/null
if grep -q '^GTest_DIR' "$work/no-tests/CMakeCache.txt"; then
  fail "-DFLUXCANOPY_TESTS=OFF still looks for GoogleTest"
fi
echo "installed: ${programs[*]}, example, workflow; FLUXCANOPY_TESTS=OFF configures without GoogleTest"
