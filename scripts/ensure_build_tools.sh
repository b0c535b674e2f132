#!/usr/bin/env bash
# Installs, with apt-get, whatever the build needs and this machine lacks.
# Sourced by ./run-tests, ./run-example, ./run-bench and ./run-fuzz.
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
command -v g++ >/dev/null 2>&1 || need+=(g++)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -e /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
[ -e /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -e /usr/include/hwy/highway.h ] || need+=(libhwy-dev)  # the vector lanes (Highway)
# fluxcanopy-plot and the many-sites workflow: Debian's matplotlib, numpy and
# PyYAML are installed for /usr/bin/python3 (another python3 may come first
# on PATH; the plot script then runs itself with Debian's), and Snakemake.
/usr/bin/python3 -c 'import matplotlib' 2>/dev/null || need+=(python3-matplotlib)
/usr/bin/python3 -c 'import numpy' 2>/dev/null || need+=(python3-numpy)
/usr/bin/python3 -c 'import yaml' 2>/dev/null || need+=(python3-yaml)
command -v snakemake >/dev/null 2>&1 || need+=(snakemake)
[ -x /usr/bin/time ] || need+=(time)  # ./run-bench: wall time and peak memory
command -v bc >/dev/null 2>&1 || need+=(bc)
command -v python3 >/dev/null 2>&1 || need+=(python3)  # ./run-bench: the benchmark report
install_packages() {
  echo "Installing build tools: $*"
  local sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "$@"
}
if [ ${#need[@]} -gt 0 ]; then
  install_packages "${need[@]}"
fi

# Configures the project in directory $1, when it is not configured yet, with
# the extra CMake arguments that follow.
configure_build_dir() {
  local dir=$1
  shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  fi
}

# Configures (when needed) and builds the project in directory $1 with the
# extra CMake arguments that follow.
configure_and_build() {
  configure_build_dir "$@"
  cmake --build "$1" -j "$(nproc)"
}

# Installs what the tests of the labels `workflow` (a one-node Slurm cluster:
# scripts/slurm-test-cluster), `browser` (headless Chromium) and `noavx`
# (qemu-user) need beyond the build. Called by ./run-tests; the other
# scripts do without them.
ensure_test_tools() {
  local need_test=()
  [ -x /usr/sbin/munged ] || need_test+=(munge)
  [ -x /usr/sbin/slurmctld ] || need_test+=(slurmctld)
  [ -x /usr/sbin/slurmd ] || need_test+=(slurmd)
  command -v sbatch >/dev/null 2>&1 || need_test+=(slurm-client)
  command -v chromium >/dev/null 2>&1 || need_test+=(chromium)
  # The test of label `noavx`: the lanes on an emulated processor without AVX.
  if [ "$(uname -m)" = x86_64 ]; then
    command -v qemu-x86_64 >/dev/null 2>&1 || need_test+=(qemu-user)
  fi
  if [ ${#need_test[@]} -gt 0 ]; then
    install_packages "${need_test[@]}"
  fi
}

# Installs clang and its libFuzzer runtime for ./run-fuzz (not needed by the
# build or the tests: CI replays the fuzz inputs with g++).
ensure_fuzz_tools() {
  local need_fuzz=()
  command -v clang++ >/dev/null 2>&1 || need_fuzz+=(clang)
  if [ ${#need_fuzz[@]} -gt 0 ]; then
    install_packages "${need_fuzz[@]}"
    need_fuzz=()
  fi
  local runtime_dir major
  runtime_dir=$(clang++ -print-runtime-dir 2>/dev/null)
  if [ ! -e "$runtime_dir/libclang_rt.fuzzer-x86_64.a" ] &&
    [ ! -e "$runtime_dir/libclang_rt.fuzzer.a" ]; then
    major=$(clang++ -dumpversion | cut -d. -f1)
    install_packages "libclang-rt-$major-dev"
  fi
}
