#!/usr/bin/env bash
# The installed example runs where it is installed: after `cmake --install`,
# `fluxcanopy forward_settings.txt` started in PREFIX/share/fluxcanopy/example
# reads the example's files there, writes its tables there, and they are the
# tables of the source tree's example run (started from the repository root).
# Argument: the build directory (already built).
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
example=$work/prefix/share/fluxcanopy/example
if grep -n 'example/' "$example/forward_settings.txt"; then
  fail "the installed forward_settings.txt names paths of the source tree"
fi
(cd "$example" && "$work/prefix/bin/fluxcanopy" forward_settings.txt >"$work/installed.out" \
  2>"$work/installed.err") || fail "installed example: $(cat "$work/installed.err")"
grep -q 'from example_site.csv$' "$work/installed.err" ||
  fail "the installed run did not read its own example_site.csv: $(cat "$work/installed.err")"

# The same run from a copy of the source tree's example, started from its root.
mkdir "$work/tree"
cp -r "$source_dir/example" "$work/tree/example"
rm -f "$work/tree/example/"*.Fwd*
(cd "$work/tree" && "$build/fluxcanopy" example/forward_settings.txt >"$work/tree.out" \
  2>"$work/tree.err") || fail "source tree example: $(cat "$work/tree.err")"
tables=0
for table in "$work/tree/example/"*.Fwd*; do
  name=$(basename "$table")
  [ -f "$example/$name" ] || fail "the installed run wrote no $name"
  cmp -s "$table" "$example/$name" || fail "$name differs from the source tree's run"
  tables=$((tables + 1))
done
[ "$tables" -gt 0 ] || fail "the source tree's forward run wrote no table"
echo "installed example: forward run from its own folder, $tables tables as from the source tree"
