#!/bin/bash
# Checks qmtool's outputs with independent readers (readpst, pffinfo and
# pffexport, msgconvert, olefile, undbx, Python's email and csv modules):
#
#   bench/outside_check.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR defaults to build/release; WORK_DIR (default a new folder under
# /tmp) keeps every output for a look afterwards.  FIXTURES sets the store
# folder (default ../shared/fixtures/real beside the source tree), ONLY=TEXT
# limits the run to the stores whose names hold TEXT.  Prints one line per
# store and check and exits 1 when any failed.  Not part of CI: it takes
# minutes.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
work=${2:-$(mktemp -d /tmp/qm-outside-XXXXXX)}
fixtures=${FIXTURES:-$(cd "$root/.." && pwd)/shared/fixtures/real}
[ -x "$build/qmtool" ] || { echo "no qmtool in $build" >&2; exit 1; }
for peer in readpst pffinfo pffexport msgconvert undbx; do
  command -v $peer >/dev/null || { echo "missing $peer (packages pst-utils, pff-tools, libemail-outlook-message-perl, undbx)" >&2; exit 1; }
done
mkdir -p "$work/bin"
echo "work: $work"
# A copy of the program, so that a rebuild while the checks run does not
# change it under them.
cp "$build/qmtool" "$build"/libquillmark_formats.so* "$work/bin/" 2>/dev/null
exec /usr/bin/python3 "$root/bench/outside_check.py" "$work/bin/qmtool" "$work" "$fixtures"
