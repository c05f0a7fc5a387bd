#!/bin/bash
# Compares the PST files two builds of qmtool write, for a change that must
# not alter them:
#
#   bench/pst_outputs_compare.sh OLD/qmtool NEW/qmtool [FIXTURES]
#
# make-store files carry a fixed record key and time, so they must be equal
# byte for byte.  A converted store carries a random record key and the time
# of the run, so each build converts every fixture twice: the bytes in which
# two runs of one build differ are the run's own, and the old and the new
# file may differ in those bytes only ("unexplained 0").  Also converts with
# --ansi.  FIXTURES defaults to ../shared/fixtures/real beside the source tree.
set -u
old=$1
new=$2
fixtures=${3:-$(cd "$(dirname "$0")/../.." && pwd)/shared/fixtures/real}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

for layout in ansi unicode unicode-4k; do
  for b in old new; do
    tool=$old; [ "$b" = new ] && tool=$new
    "$tool" make-store "$work/$b.pst" --layout "$layout" --folders 12 --items 300 --attachment-kb 40 --seed 7 >/dev/null 2>&1
  done
  if cmp -s "$work/old.pst" "$work/new.pst"; then echo "make-store $layout: same"; else echo "make-store $layout: DIFFERS"; status=1; fi
done

find "$fixtures" -type f \( -name '*.pst' -o -name '*.ost' \) ! -path '*/damaged/*' | sort | while read -r store; do
  for flags in "" "--ansi"; do
    for run in 1 2; do
      "$old" convert "$store" "$work/old$run.pst" $flags >/dev/null 2>&1
      "$new" convert "$store" "$work/new$run.pst" $flags >/dev/null 2>&1
    done
    [ -f "$work/old1.pst" ] || continue
    printf '%s %s: ' "${store#"$fixtures"/}" "${flags:-unicode}"
    python3 - "$work/old1.pst" "$work/old2.pst" "$work/new1.pst" "$work/new2.pst" <<'EOF' || echo 1 >"$work/failed"
import sys
files = [open(p, "rb").read() for p in sys.argv[1:5]]
if len({len(f) for f in files}) != 1:
    print("sizes differ")
    sys.exit(1)
def differing(a, b):
    return {i for i in range(len(a)) if a[i] != b[i]}
noise = differing(files[0], files[1]) | differing(files[2], files[3])
unexplained = differing(files[0], files[2]) - noise
print(f"own bytes {len(noise)}, unexplained {len(unexplained)}")
sys.exit(1 if unexplained else 0)
EOF
    rm -f "$work"/old?.pst "$work"/new?.pst
  done
done
[ -f "$work/failed" ] && status=1
exit $status
