#!/usr/bin/env bash
# Fails when the built leaf physics holds a fused multiply-add or an
# approximate reciprocal (square root) instruction, in any instruction set
# its vector lanes are compiled for (x86: vfmadd, vfmsub, vfnmadd, vfnmsub,
# vrcp, vrsqrt; Arm: fmla, fmls, fmadd, frecpe, frsqrte): either would give
# a vector lane other bits than the scalar code. On x86 the files must hold
# AVX-512 code (zmm registers), so that the lanes' widest target is among
# what is checked. Usage: check_no_fma.sh LIBRARY_OR_OBJECT...
set -euo pipefail
if ! command -v objdump >/dev/null 2>&1; then
  echo "check_no_fma: objdump not found (binutils)" >&2
  exit 1
fi
status=0
wide=0
for file in "$@"; do
  code=$(objdump -d --no-show-raw-insn "$file")
  if grep -q '%zmm' <<<"$code"; then wide=1; fi
  hits=$(grep -E '^\s+[0-9a-f]+:\s+(v?fn?m(add|sub|la|ls)|v?rcp|v?rsqrt|frecp[es]|frsqrt[es])[0-9a-z.]*\s' \
    <<<"$code" || true)
  if [ -n "$hits" ]; then
    echo "check_no_fma: $file holds fused multiply-add or approximate reciprocal instructions:" >&2
    echo "$hits" | head -20 >&2
    status=1
  fi
done
if [ "$(uname -m)" = x86_64 ] && [ $wide -eq 0 ]; then
  echo "check_no_fma: no AVX-512 code in $*: the vector lanes' targets are not what is checked" >&2
  status=1
fi
exit $status
