#!/bin/bash
# Times qmtool beside the independent readers on two generated stores, and on
# two small ones (about 1 MB and 5 MB, where start-up counts), in one run on
# one machine, and prints the ratios that matter:
#
#   bench/compare_peers.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build/release; WORK_DIR (default a new folder under
# /tmp) holds the stores and the outputs and is removed at the end unless
# KEEP=1.  START_ONLY=1 runs the start-up part alone (the small stores, not
# the two large ones).  Each command runs three times (ten on the small stores) after a
# warm-up read of its input; the best wall time counts.  Peak memory (RSS) is the largest of the three
# runs, from /usr/bin/time -v when it is installed.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
work=${2:-$(mktemp -d /tmp/qm-peers-XXXXXX)}
tool=$build/qmtool
[ -x "$tool" ] || { echo "no qmtool in $build" >&2; exit 1; }
mkdir -p "$work"

pst=$work/unicode.pst
ost=$work/large-4k.ost
echo "cores: $(nproc)"
start_only=${START_ONLY:-0}
if [ "$start_only" = 1 ]; then
  :
elif [ ! -s "$pst" ]; then
  "$tool" make-store "$pst" --layout unicode --folders 8 --items 13853 --attachment-kb 64 --seed 1 >/dev/null
fi
if [ "$start_only" != 1 ] && [ ! -s "$ost" ]; then
  # About 1 GB: 43,827 items with 36 KB attachments in the 4 KB-page layout.
  "$tool" make-store "$ost" --layout unicode-4k --ost --folders 20 --items 43827 --attachment-kb 36 --seed 2 >/dev/null
fi
small1=$work/small-1m.pst
small5=$work/small-5m.pst
[ -s "$small1" ] || "$tool" make-store "$small1" --layout unicode --folders 2 --items 120 --attachment-kb 8 --seed 3 >/dev/null
[ -s "$small5" ] || "$tool" make-store "$small5" --layout unicode --folders 4 --items 600 --attachment-kb 24 --seed 3 >/dev/null
ls -l "$pst" "$ost" "$small1" "$small5" 2>/dev/null | awk '{printf "store: %s %d bytes\n", $NF, $5}'

have_time=0
[ -x /usr/bin/time ] && have_time=1

# best NAME CMD... : runs CMD three times, prints "NAME seconds peak-KB".
declare -A best_s
best() {
  local name=$1
  shift
  local b="" peak=0
  for _ in $(seq "${RUNS:-3}"); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    local t0 t1 kb=0
    t0=$(date +%s.%N)
    if [ $have_time = 1 ]; then
      /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>&1
      kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
    else
      "$@" >/dev/null 2>&1
    fi
    t1=$(date +%s.%N)
    local s
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$b" ] || awk -v s="$s" -v b="$b" 'BEGIN { exit !(s < b) }'; then b=$s; fi
    [ "${kb:-0}" -gt "$peak" ] && peak=$kb
  done
  best_s[$name]=$b
  printf '%-28s %8.3f s  peak %7d KB\n' "$name" "$b" "$peak"
}

if [ "$start_only" != 1 ]; then
cat "$pst" "$ost" >/dev/null
best "cat ost" cat "$ost"
best "index ost" "$tool" index "$ost"
best "index --btree ost" "$tool" index "$ost" --btree
best "cat pst" cat "$pst"
best "list pst" "$tool" list "$pst"
best "list --btree pst" "$tool" list "$pst" --btree
best "convert pst" "$tool" convert "$pst" "$work/out/copy.pst"
best "convert --btree pst" "$tool" convert "$pst" "$work/out/copy.pst" --btree
if command -v readpst >/dev/null; then
  best "readpst -j 1 pst" readpst -j 1 -D -q -o "$work/out" "$pst"
  best "readpst pst" readpst -D -q -o "$work/out" "$pst"
fi
if command -v pffexport >/dev/null; then
  best "pffexport pst" pffexport -q -m items -t "$work/out/pff" "$pst"
fi
fi

# The small stores: start-up and the whole export, beside readpst's.
cat "$small1" "$small5" >/dev/null
for size in 1m 5m; do
  store=$work/small-$size.pst
  RUNS=10 best "list $size" "$tool" list "$store"
  RUNS=10 best "convert $size" "$tool" convert "$store" "$work/out/copy.pst"
  command -v readpst >/dev/null && RUNS=10 best "readpst -j 0 $size" readpst -D -j 0 -q -o "$work/out" "$store"
done
RUNS=10 best "probe 1m" "$tool" probe "$small1"
command -v readpst >/dev/null && RUNS=10 best "readpst -V" readpst -V
# Start-up: the layout probe of a small store (about 0.3 MB) beside readpst's
# version line and /bin/true, and its listing and PST copy beside readpst's
# whole export, the best of 20 runs each; with valgrind installed, also the
# instructions each executes (the same on a busy machine; threads' included).
small=$work/small.pst
"$tool" make-store "$small" --layout unicode --folders 2 --items 20 --seed 3 >/dev/null
declare -A start_ms
start() {
  local name=$1
  shift
  local b=""
  for _ in $(seq 20); do
    local t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    local t1=$EPOCHREALTIME
    local ms
    ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) * 1000 }')
    if [ -z "$b" ] || awk -v s="$ms" -v b="$b" 'BEGIN { exit !(s < b) }'; then b=$ms; fi
  done
  start_ms[$name]=$b
  local ir=""
  if command -v valgrind >/dev/null; then
    ir=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
         sed -n 's/.*Collected : //p')
    ir=$(awk -v n="${ir:-0}" 'BEGIN { printf "  %6.1f M instructions", n / 1e6 }')
  fi
  printf '%-28s %8.2f ms%s\n' "start: $name" "$b" "$ir"
}
start "qmtool probe small" "$tool" probe "$small"
command -v readpst >/dev/null && start "readpst -V" readpst -V
start "/bin/true" /bin/true
start "qmtool --version" "$tool" --version
start "qmtool list small" "$tool" list "$small"
start "qmtool convert small" "$tool" convert "$small" "$work/out/small-copy.pst"
rm -f "$work/out/small-copy.pst"
if command -v readpst >/dev/null; then
  mkdir -p "$work/out/small"
  start "readpst -D -j 0 small" readpst -D -j 0 -q -o "$work/out/small" "$small"
fi
# The desktop program as far as its version line: the libraries it loads.
[ -x "$build/quillmark" ] && start "quillmark --version" "$build/quillmark" --version

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
size_ost=$(stat -c %s "$ost" 2>/dev/null || echo 0)
echo "--"
if [ -n "${best_s[readpst pst]:-}" ]; then
  echo "readpst / list:            $(ratio "${best_s[readpst pst]}" "${best_s[list pst]}")"
  echo "readpst / convert:         $(ratio "${best_s[readpst pst]}" "${best_s[convert pst]}")"
fi
if [ -n "${best_s[readpst -V]:-}" ]; then
  for size in 1m 5m; do
    echo "list / readpst -j 0, $size:  $(ratio "${best_s[list $size]}" "${best_s[readpst -j 0 $size]}")"
    echo "convert / readpst -j 0, $size: $(ratio "${best_s[convert $size]}" "${best_s[readpst -j 0 $size]}")"
  done
  echo "probe 1m / readpst -V:     $(ratio "${best_s[probe 1m]}" "${best_s[readpst -V]}")"
fi
if [ -n "${start_ms[readpst -V]:-}" ]; then
  echo "probe start / readpst -V:  $(ratio "${start_ms[qmtool probe small]}" "${start_ms[readpst -V]}")"
  echo "list small / readpst -j 0: $(ratio "${start_ms[qmtool list small]}" "${start_ms[readpst -D -j 0 small]}")"
fi
if [ "$start_only" != 1 ]; then
  echo "index throughput / cat:    $(ratio "${best_s[cat ost]}" "${best_s[index ost]}")"
  echo "index MB/s:                $(awk -v n="$size_ost" -v s="${best_s[index ost]}" 'BEGIN { printf "%.1f", n / 1048576 / s }')"
fi
[ "${KEEP:-0}" = 1 ] || rm -rf "$work"
