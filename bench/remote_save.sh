#!/bin/sh
# Upload benchmark: a generated store of N mails (qmtool make-store) saved
# to a local Dovecot over IMAP (STARTTLS, password sign-in) and appended to
# an existing PST; prints messages/s and MB/s of each.  Needs dovecot and
# openssl, and root (Dovecot runs its mail processes as the "dovecot" user).
#
#   bench/remote_save.sh [QMTOOL] [MAILS]
set -eu
QMTOOL=${1:-build/release/qmtool}
MAILS=${2:-5000}
QMTOOL=$(cd "$(dirname "$QMTOOL")" && pwd)/$(basename "$QMTOOL")
T=$(mktemp -d /tmp/qm-remote-bench-XXXXXX)
chmod 755 "$T"
cleanup() {
  stop_bench_dovecot
  rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
. "$(dirname "$0")/dovecot.sh"
start_bench_dovecot
"$QMTOOL" make-store "$T/source.pst" --layout unicode --folders 10 --items "$MAILS" --attachment-kb 16 >/dev/null
"$QMTOOL" make-store "$T/target.pst" --layout unicode --folders 2 --items 10 >/dev/null

rate() {  # label seconds mails bytes
  python3 -c "import sys; s=float(sys.argv[2]); print('%s: %d items in %.2f s: %.0f items/s, %.1f MB/s' % (sys.argv[1], int(sys.argv[3]), s, int(sys.argv[3])/s, int(sys.argv[4])/s/1e6))" "$@"
}
now() { python3 -c 'import time; print(time.monotonic())'; }

start=$(now)
"$QMTOOL" convert "$T/source.pst" --to imap --server "127.0.0.1:$PORT" --user bench@example.test \
  --password-file "$T/pw" --ca-file "$T/cert.pem" > "$T/imap.txt"
end=$(now)
written=$(sed -n 's/^items written: //p' "$T/imap.txt")
bytes=$(sed -n 's/^part .* //p' "$T/imap.txt")
rate "IMAP upload (mails)" "$(python3 -c "print($end-$start)")" "$written" "$bytes"

before=$(stat -c %s "$T/target.pst")
start=$(now)
"$QMTOOL" convert "$T/source.pst" --to pst-append "$T/target.pst" > "$T/append.txt"
end=$(now)
written=$(sed -n 's/^items written: //p' "$T/append.txt")
after=$(stat -c %s "$T/target.pst")
rate "PST append (all items)" "$(python3 -c "print($end-$start)")" "$written" "$((after - before))"
