#!/usr/bin/env bash
# Checks that every include between the folders of src/ points down the chain
#   core <- io <- physiology <- micromet <- optim <- app
# (a folder includes only itself and the folders before it), that the folders
# beside the chain include only the folders they are built on, that no folder
# includes one beside the chain, and that every folder is named. Prints each
# offending include; exits 1 on any.
set -euo pipefail
cd "$(dirname "$0")/../src"
order=(core io physiology micromet optim app)
# Folders beside the chain and the folders each may include.
declare -A beside=([import]="core io")
rank() {
  local i
  for i in "${!order[@]}"; do [ "${order[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}
status=0
for dir in */; do
  dir=${dir%/}
  if [ "$(rank "$dir")" -lt 0 ] && [ -z "${beside[$dir]+x}" ]; then
    echo "src/$dir is not in the folder chain (${order[*]})"
    status=1
  fi
done
while IFS= read -r line; do
  file=${line%%:*}
  from=${file%%/*}
  to=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"${line#*:}")
  [ "$from" = "$to" ] && continue
  if [ -n "${beside[$from]+x}" ]; then
    if [[ " ${beside[$from]} " != *" $to "* ]]; then
      echo "src/$line: $from may include only ${beside[$from]}"
      status=1
    fi
    continue
  fi
  if [ "$(rank "$from")" -lt 0 ] || [ "$(rank "$to")" -lt 0 ] || [ "$(rank "$to")" -gt "$(rank "$from")" ]; then
    echo "src/$line: $from may not include $to"
    status=1
  fi
done < <(grep -rHE '^#include "[^/"]+/' --include='*.h' --include='*.cpp' -- */)
exit $status
