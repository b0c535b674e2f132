#!/usr/bin/env bash
# Fails when the built leaf physics holds a fused multiply-add or an
# approximate reciprocal (square root) instruction: either would give a
# vector lane other bits than the scalar code. Usage: check_no_fma.sh
# LIBRARY_OR_OBJECT...
set -euo pipefail
if ! command -v objdump >/dev/null 2>&1; then
  echo "check_no_fma: objdump not found (binutils)" >&2
  exit 1
fi
status=0
for file in "$@"; do
  hits=$(objdump -d --no-show-raw-insn "$file" |
    grep -E '^\s+[0-9a-f]+:\s+(v?fn?m(add|sub)|v?rcp|v?rsqrt)[0-9a-z]*\s' || true)
  if [ -n "$hits" ]; then
    echo "check_no_fma: $file holds fused multiply-add or approximate reciprocal instructions:" >&2
    echo "$hits" | head -20 >&2
    status=1
  fi
done
exit $status
