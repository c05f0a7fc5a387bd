#!/bin/bash
# Times `qmtool convert` of made stores with large attachments into a new
# Unicode PST, with attachment blocks copied as stored and with every block
# decoded and encoded again (block_copy_bench, best of RUNS each):
#
#   bench/block_copy.sh [BUILD]     (BUILD defaults to build/release)
#
# A permute store is copied (the new store is permute too), a cyclic one is
# encoded anew either way: its figures show what the two ways cost when
# nothing is copied.  RUNS (default 5), ITEMS (200 mails: every second has
# an attachment of KB, default 1024, and embedded mails with smaller ones)
# change the run; the machine's load is printed beside the figures, and
# with valgrind installed the instructions of a smaller save each way.
set -u
build=${1:-$(cd "$(dirname "$0")/.." && pwd)/build/release}
runs=${RUNS:-5}
items=${ITEMS:-200}
kb=${KB:-1024}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for encoding in permute cyclic; do
  "$build/qmtool" make-store "$work/$encoding.pst" --layout unicode --encoding "$encoding" --folders 1 \
    --items "$items" --attachment-kb "$kb" --seed 4 >/dev/null || exit 1
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/block_copy_bench" --runs "$runs" --dir "$work" "$work/permute.pst" "$work/cyclic.pst"
# Instructions do not depend on the machine's load: callgrind's count of one
# save each way of a smaller permute store (40 mails).
if command -v valgrind >/dev/null; then
  "$build/qmtool" make-store "$work/small.pst" --layout unicode --encoding permute --folders 1 --items 40 \
    --attachment-kb "$kb" --seed 4 >/dev/null || exit 1
  for way in copied decoded; do
    count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/block_copy_bench" --only "$way" \
      --dir "$work" "$work/small.pst" 2>&1 >/dev/null | sed -n 's/.*Collected : //p')
    echo "instructions, $way, small.pst ($(($(stat -c %s "$work/small.pst") / 1000000)) MB): $count"
  done
fi
