#!/bin/bash
# Runs `qmtool convert` into every output type for a few stores and writes a
# listing of what it produced (the printed lines with paths made relative,
# and a checksum of every file written), so that two builds can be compared:
#
#   bench/convert_outputs.sh OLD/qmtool /tmp/before STORE...
#   bench/convert_outputs.sh NEW/qmtool /tmp/after STORE...
#   diff -r /tmp/before/listing /tmp/after/listing
#
# TYPES="pst eml" limits the run to those output types.
#
# The dated output folder ("converted {d_m_y_h_m_s}") is renamed "converted"
# in the listing.  Some bytes change from run to run of the same build: a PST
# holds the time it was written and fresh record keys, MIME boundaries (EML,
# MBOX, DBX) are random, a PDF holds its /CreationDate.  Run the old build
# twice into the same folder name and compare the offsets that differ
# (cmp -l) to tell those from a real change.
set -u
tool=$1
out=$2
shift 2
mkdir -p "$out/listing" "$out/files"
for store in "$@"; do
  name=$(basename "$store")
  for type in ${TYPES:-pst pst-compact pst-split msg eml rtf html pdf mbox dbx csv}; do
    dir="$out/files/$name.$type"
    rm -rf "$dir"
    mkdir -p "$dir"
    case $type in
      pst) "$tool" convert "$store" "$dir/out.pst" >"$dir.log" 2>&1 ;;
      pst-compact) "$tool" convert "$store" "$dir/out.pst" --compact 1073 --empty-deleted >"$dir.log" 2>&1 ;;
      pst-split) "$tool" convert "$store" "$dir/out.pst" --split-size 1 --split-from 1990-01-01 --split-to 2030-01-01 >"$dir.log" 2>&1 ;;
      *) "$tool" convert "$store" "$dir" --to "$type" >"$dir.log" 2>&1 ;;
    esac
    echo "exit $?" >>"$dir.log"
    for d in "$dir"/converted\ *; do [ -d "$d" ] && mv "$d" "$dir/converted"; done
    {
      sed -e "s#$dir/##g" -e 's#converted {[0-9_]*}#converted#g' "$dir.log"
      (cd "$dir" && find . -type f | sort | while read -r f; do echo "$(md5sum <"$f" | cut -c1-32) $(stat -c %s "$f") $f"; done)
    } >"$out/listing/$name.$type"
  done
done
