# The local Dovecot of the upload benchmarks, sourced by them: started in the
# folder $T (made by the caller, who stops it with stop_bench_dovecot) on a free
# loopback port, set in PORT, with STARTTLS on a self-signed certificate
# ($T/cert.pem) and one user, bench@example.test, whose password is in $T/pw.
# FSYNC sets Dovecot's mail_fsync (its default, "optimized", when unset).
start_bench_dovecot() {
  mkdir -p "$T/run" "$T/mail" "$T/home"
  chown dovecot:dovecot "$T/mail" "$T/home"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$T/key.pem" -out "$T/cert.pem" -days 2 \
    -subj '/CN=Quillmark Bench IMAP' -addext 'subjectAltName=IP:127.0.0.1' 2>/dev/null
  echo 'bench@example.test:{PLAIN}bench-pw' > "$T/passwd"
  echo 'bench-pw' > "$T/pw"
  PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat > "$T/dovecot.conf" <<CONF
protocols = imap
listen = 127.0.0.1
base_dir = $T/run
state_dir = $T/state
log_path = $T/dovecot.log
ssl = yes
ssl_cert = <$T/cert.pem
ssl_key = <$T/key.pem
disable_plaintext_auth = yes
auth_mechanisms = plain
default_login_user = dovenull
default_internal_user = dovecot
first_valid_uid = 1
mail_location = maildir:$T/mail/%u
mail_fsync = ${FSYNC:-optimized}
namespace inbox {
  inbox = yes
  separator = /
}
passdb {
  driver = passwd-file
  args = $T/passwd
}
userdb {
  driver = static
  args = uid=dovecot gid=dovecot home=$T/home/%u
}
service imap-login {
  chroot =
  inet_listener imap {
    port = $PORT
  }
  inet_listener imaps {
    port = 0
  }
}
service anvil {
  chroot =
}
CONF
  dovecot -c "$T/dovecot.conf"
}

# Stops the Dovecot started in $T and waits until its master and the
# processes it started have ended (5 s at most), so that $T can go.
stop_bench_dovecot() {
  [ -f "$T/run/master.pid" ] || return 0
  master=$(cat "$T/run/master.pid")
  doveadm -c "$T/dovecot.conf" stop 2>/dev/null || kill "$master" 2>/dev/null || true
  i=0
  while [ $i -lt 50 ]; do
    # Ended, or ended and not yet reaped by its parent.
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$master/status" 2>/dev/null || true)
    [ -z "$state" ] || [ "$state" = Z ] && break
    sleep 0.1
    i=$((i + 1))
  done
  [ $i -lt 50 ] || kill -9 "$master" 2>/dev/null || true
  rm -f "$T/run/master.pid"
}
