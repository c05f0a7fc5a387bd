#!/bin/sh
# IMAP upload benchmark: qmtool's upload of a store of small mails and of a
# store of one 28 MB message to a local Dovecot (STARTTLS, password
# sign-in), beside Python's imaplib appending the same messages as EML files
# (exported by qmtool), each once direct and once through bench/delay_proxy.py,
# which holds every byte 20 ms in each direction.  Prints mails/s, MB/s, the
# ratios, and for qmtool the bytes and chunks the relay saw go up and the
# write/sendto calls per message (strace, when installed).  Needs dovecot,
# openssl and python3, and root (Dovecot runs its mail processes as the
# "dovecot" user).  The server does not fsync the mails it takes (FSYNC=
# optimized to have it do so): the figures are the client's and the link's.
#
#   bench/imap_upload.sh [QMTOOL] [SMALL_MAILS] [OTHER_QMTOOL]
# OTHER_QMTOOL, when given, is measured the same way (an earlier build).
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
QMTOOL=${1:-build/release/qmtool}
SMALL=${2:-300}
OTHER=${3:-}
# Dovecot's fsync of every mail bounds the rate of small mails on this
# machine's disk, whatever the client does; FSYNC=optimized measures it so.
FSYNC=${FSYNC:-never}
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
QMTOOL=$(abs "$QMTOOL")
[ -n "$OTHER" ] && OTHER=$(abs "$OTHER")
T=$(mktemp -d /tmp/qm-imap-bench-XXXXXX)
chmod 755 "$T"
PROXY=
cleanup() {
  [ -n "$PROXY" ] && kill "$PROXY" 2>/dev/null || true
  stop_bench_dovecot
  rm -rf "$T"
}
trap cleanup EXIT
# A signal ends the script through its EXIT trap (sh runs it on exit only).
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
. "$HERE/dovecot.sh"
start_bench_dovecot
export LC_ALL=C.UTF-8
"$QMTOOL" make-store "$T/small.pst" --layout unicode --folders 1 --items "$SMALL" >/dev/null
"$QMTOOL" make-store "$T/large.pst" --layout unicode --encoding none --folders 1 --items 1 --attachment-kb 20500 >/dev/null
"$QMTOOL" make-store "$T/medium.pst" --layout unicode --encoding none --folders 1 --items 1 --attachment-kb 500 >/dev/null
for s in small large medium; do
  mkdir -p "$T/eml-$s"
  "$QMTOOL" convert "$T/$s.pst" "$T/eml-$s" --to eml >/dev/null
done

cat > "$T/append.py" <<'PY'
import imaplib, os, ssl, sys, time
port, cafile, folder = int(sys.argv[1]), sys.argv[2], sys.argv[3]
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(folder) for f in fs if f.endswith(".eml"))
start = time.monotonic()
imap = imaplib.IMAP4("127.0.0.1", port)
imap.starttls(ssl_context=ssl.create_default_context(cafile=cafile))
imap.login("bench@example.test", "bench-pw")
total = 0
for f in files:
    data = open(f, "rb").read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    total += len(data)
    typ, _ = imap.append("INBOX", None, None, data)
    assert typ == "OK"
imap.logout()
print("%d %d %.3f" % (len(files), total, time.monotonic() - start))
PY

start_proxy() {  # delay_ms -> sets LINK_PORT
  rm -f "$T/proxy.port"
  python3 "$HERE/delay_proxy.py" "$PORT" "$1" > "$T/proxy.port" 2> "$T/proxy.counts" &
  PROXY=$!
  until [ -s "$T/proxy.port" ]; do sleep 0.05; done
  LINK_PORT=$(cat "$T/proxy.port")
}
stop_proxy() {
  kill "$PROXY"
  wait "$PROXY" 2>/dev/null || true
  PROXY=
}
now() { date +%s.%N; }
report() {  # label mails bytes seconds
  python3 -c "import sys; m=int(sys.argv[2]); b=int(sys.argv[3]); s=float(sys.argv[4]); print('%-44s %5d mails %8.1f MB %7.2f s %7.1f mails/s %6.1f MB/s' % (sys.argv[1], m, b/1e6, s, m/s, b/s/1e6))" "$@"
}
RESULTS="$T/results"
: > "$RESULTS"
qm_upload() {  # label tool store delay
  start_proxy "$4"
  start=$(now)
  "$2" convert "$T/$3.pst" --to imap --server "127.0.0.1:$LINK_PORT" --user bench@example.test \
    --password-file "$T/pw" --ca-file "$T/cert.pem" > "$T/out.txt"
  end=$(now)
  stop_proxy
  grep -q '^result: saved' "$T/out.txt" || { cat "$T/out.txt"; exit 1; }
  mails=$(sed -n 's/^items written: //p' "$T/out.txt")
  bytes=$(du -sb "$T/eml-$3" | cut -f1)
  secs=$(python3 -c "print($end-$start)")
  report "$1" "$mails" "$bytes" "$secs"
  echo "$1 $mails $secs" >> "$RESULTS"
  set -- $(cat "$T/proxy.counts")
  echo "    relay saw up: $2 bytes in $3 chunks, down: $5 bytes in $6 chunks"
}
py_upload() {  # label store delay
  start_proxy "$3"
  set -- "$1" $(python3 "$T/append.py" "$LINK_PORT" "$T/cert.pem" "$T/eml-$2")
  stop_proxy
  report "$1" "$2" "$3" "$4"
  echo "$1 $2 $4" >> "$RESULTS"
}
syscalls() {  # label tool store: write/sendto calls of the whole run, bytes the relay saw go up
  command -v strace >/dev/null || return 0
  start_proxy 0
  strace -f -c -e trace=sendto,write -o "$T/strace.txt" "$2" convert "$T/$3.pst" --to imap \
    --server "127.0.0.1:$LINK_PORT" --user bench@example.test --password-file "$T/pw" --ca-file "$T/cert.pem" > /dev/null
  stop_proxy
  eml=$(du -sb "$T/eml-$3" | cut -f1)
  calls=$(awk '$NF=="sendto"||$NF=="write"{printf "%s %s calls, ", $NF, $4}' "$T/strace.txt")
  set -- "$1" $(cat "$T/proxy.counts")
  echo "    $1 ($eml bytes as EML): $calls$3 bytes up (the whole run)"
}

for tool in "$QMTOOL" $OTHER; do
  name=qmtool
  [ "$tool" != "$QMTOOL" ] && name=other
  qm_upload "$name small mails, direct" "$tool" small 0
  qm_upload "$name small mails, 20 ms each way" "$tool" small 20
  qm_upload "$name one 28 MB message, direct" "$tool" large 0
  qm_upload "$name one 28 MB message, 20 ms each way" "$tool" large 20
  syscalls "$name one 0.7 MB message" "$tool" medium
done
py_upload "imaplib small mails, direct" small 0
py_upload "imaplib small mails, 20 ms each way" small 20
py_upload "imaplib one 28 MB message, direct" large 0
py_upload "imaplib one 28 MB message, 20 ms each way" large 20

python3 - "$RESULTS" <<'PY'
import sys
rates = {}
for line in open(sys.argv[1]):
    *label, mails, secs = line.split()
    rates[" ".join(label)] = int(mails) / float(secs)
for tool in ("qmtool", "other"):
    for case in ("one 28 MB message, direct", "one 28 MB message, 20 ms each way", "small mails, direct",
                 "small mails, 20 ms each way"):
        k = "%s %s" % (tool, case)
        if k in rates:
            print("%s ÷ imaplib, %s: %.2f" % (tool, case, rates[k] / rates["imaplib " + case]))
if "other small mails, 20 ms each way" in rates:
    print("qmtool ÷ other, small mails, 20 ms each way: %.2f" %
          (rates["qmtool small mails, 20 ms each way"] / rates["other small mails, 20 ms each way"]))
PY
