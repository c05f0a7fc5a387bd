#!/bin/bash
# Writes what qmtool prints for every store under a fixtures folder, one file
# per store and command, so that two builds can be compared byte for byte:
#
#   bench/qmtool_outputs.sh OLD/qmtool /tmp/before [FIXTURES]
#   bench/qmtool_outputs.sh NEW/qmtool /tmp/after [FIXTURES]
#   diff -r /tmp/before /tmp/after
#
# FIXTURES defaults to ../shared/fixtures/real beside the source tree.
set -u
tool=$1
out=$2
fixtures=${3:-$(cd "$(dirname "$0")/../.." && pwd)/shared/fixtures/real}
mkdir -p "$out"
find "$fixtures" -type f ! -name '*.md' ! -path '*/reference/*' | sort | while read -r store; do
  name=${store#"$fixtures"/}
  name=${name//\//__}
  for command in "probe" "index" "index --btree" "list" "list --btree" "list --json" "scan" "scan --btree"; do
    verb=${command%% *}
    flags=${command#"$verb"}
    # shellcheck disable=SC2086  # flags split on purpose
    timeout 120 "$tool" "$verb" "$store" $flags >"$out/$name.${command// /_}" 2>&1
    echo "exit $?" >>"$out/$name.${command// /_}"
  done
done
