#!/usr/bin/env bash
# The real umsetzer binary on a small old charge file: exit codes, the written
# log file byte for byte, and the usage text's key wait on a terminal (tmux).
set -euo pipefail
build=$(cd "${1:?usage: umsetzer.sh BUILD_DIR}" && pwd)
bin="$build/umsetzer"
work=$(mktemp -d /tmp/umsetzer_e2e.XXXXXX)
sock="umsetzer_e2e_$$"
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
hex() { printf "\\x$(printf %02x "$1")"; }

# Records of the current month belong to the current year (years since 1900).
month=$((10#$(date +%m)))
year=$(( $(date +%Y) - 1900 ))

{
  printf 'Dudirizudoduvi 1.0\0'
  printf '\x02\x00'
  # 2.58 DM, 125 s, extension 42, day 15 09:07, number 012345678
  printf '\x02\x01\x00\x00\x7d\x00\x42'; hex "$month"; printf '\x0f\x09\x07'
  printf '\x01\x23\x45\x67\x8f\xff\xff\xff\xff\xff\xff\xff'
  # 0 DM, 0 s, extension 10, day 1 00:00, a private call (no number)
  printf '\x00\x00\x00\x00\x00\x00\x10'; hex "$month"; printf '\x01\x00\x00'
  printf '\xf0\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
} > daten.geb

{
  printf 'AM\x2a\x00\x00\x00\x07\x00\x09\x00\x0f\x00'; hex "$month"; printf '\x00'; hex "$year"
  printf '\x00\x00\x02\x05\x00\x00\x00012345678'
  printf '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x01\x00\x00'
  printf 'AM\x0a\x00\x00\x00\x00\x00\x00\x00\x01\x00'; hex "$month"; printf '\x00'; hex "$year"
  printf '\x00\x00\x00\x00\x00\x00\x00'
  printf '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  printf '\x00\x00\x00\x00\x00\x00\x00\x00'
} > expected.log
[ "$(stat -c %s expected.log)" = 92 ] || fail "fixture: expected.log has the wrong size"

# A complete conversion: the source found without regard to case, the target
# named after it in upper case.
rc=0; "$bin" DATEN </dev/null >out.txt 2>&1 || rc=$?
[ "$rc" = 0 ] || fail "conversion ended with $rc: $(cat out.txt)"
[ -f DATEN.LOG ] || fail "DATEN.LOG was not written"
cmp expected.log DATEN.LOG || fail "DATEN.LOG differs from the expected records"
grep -q '^2 Datensätze in der Datei\.$' out.txt || fail "count line missing: $(cat out.txt)"
grep -q '^Konvertiere DATEN.GEB nach DATEN.LOG$' out.txt || fail "names line missing"
grep -q '^DD$' out.txt || fail "progress line missing"
grep -q '^Alle Datensätze gelesen und konvertiert\.$' out.txt || fail "closing line missing"
if grep -q $'\e\|\a' out.txt; then fail "terminal controls in piped output"; fi

# A reader that has gone away (umsetzer ... | head) must not cut the
# conversion short: the lines are lost, the log file is written whole.
rm -f DATEN.LOG
mkfifo gone
exec 3<>gone 4>gone
exec 3<&-
rc=0; "$bin" DATEN </dev/null >&4 2>/dev/null || rc=$?
exec 4>&-
[ "$rc" = 0 ] || fail "conversion without a reader ended with $rc"
cmp expected.log DATEN.LOG || fail "DATEN.LOG incomplete without a reader"

# The usage text into a pipe: no key wait, exit code 1.
rc=0; timeout 10 "$bin" </dev/null >usage.txt || rc=$?
[ "$rc" = 1 ] || fail "usage ended with $rc"
grep -q 'UMSETZER <Quelle>\[.GEB\] \[<Ziel>\[.LOG\]\]' usage.txt || fail "usage text missing"

# Errors: exit code 2, the report on standard error naming the file, and a
# source that is no old charge file (here a charge file of direzar) leaves an
# existing target untouched and creates none.
cp expected.log DIREZAR.LOG
cp expected.log VELANOX.GEB
rc=0; "$bin" velanox DIREZAR </dev/null >out.txt 2>err.txt || rc=$?
[ "$rc" = 2 ] || fail "wrong type ended with $rc"
grep -q '^Falscher Datei-Typ: VELANOX.GEB$' err.txt || fail "wrong type message: $(cat err.txt)"
if grep -q 'Falscher' out.txt; then fail "error report on standard output"; fi
cmp expected.log DIREZAR.LOG || fail "waiting DIREZAR.LOG changed by a wrong source"
: > leer.geb
rc=0; "$bin" leer.geb neu </dev/null >/dev/null 2>err.txt || rc=$?
[ "$rc" = 2 ] || fail "empty source ended with $rc"
[ ! -e NEU.LOG ] || fail "an empty source created NEU.LOG"
rc=0; "$bin" fehlt </dev/null >out.txt 2>err.txt || rc=$?
[ "$rc" = 2 ] || fail "missing source ended with $rc"
grep -q '^File FEHLT.GEB nicht gefunden\.$' err.txt || fail "not-found message missing"
[ ! -s out.txt ] || fail "output for a missing source: $(cat out.txt)"

# Read errors injected by strace: on the first read of the source the target
# stays as it was; on the second (a source longer than one 4096-byte read)
# the records converted from the first read stay in the target.
if command -v strace >/dev/null && strace -o /dev/null -e trace=none true 2>/dev/null; then
  {
    printf 'Dudirizudoduvi 1.0\0\x2c\x01'  # 300 records of 23 bytes
    for _ in $(seq 300); do
      printf '\x00\x00\x00\x00\x00\x00\x10'; hex "$month"; printf '\x01\x00\x00'
      printf '\xf0\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    done
  } > gross.geb
  cp expected.log GROSS.LOG
  rc=0; strace -o /dev/null -P gross.geb -e trace=read -e inject=read:error=EIO:when=1 \
    "$bin" gross.geb </dev/null >/dev/null 2>err.txt || rc=$?
  [ "$rc" = 2 ] || fail "first read error ended with $rc"
  grep -q '^Lesefehler bei Datei GROSS.GEB$' err.txt || fail "read error message: $(cat err.txt)"
  cmp expected.log GROSS.LOG || fail "an unreadable source changed the target"
  rc=0; strace -o /dev/null -P gross.geb -e trace=read -e inject=read:error=EIO:when=2 \
    "$bin" gross.geb </dev/null >/dev/null 2>err.txt || rc=$?
  [ "$rc" = 2 ] || fail "second read error ended with $rc"
  # (4096 - 21 header and count bytes) / 23 whole records came with the first read.
  [ "$(stat -c %s GROSS.LOG)" = $(( (4096 - 21) / 23 * 46 )) ] ||
    fail "records before the read error: $(stat -c %s GROSS.LOG) bytes"
fi

# On a terminal the usage text waits for a key before it ends.
if command -v tmux >/dev/null; then
  tmux -L "$sock" -f /dev/null new -d -x 80 -y 25 \
    "cd '$work'; '$bin' -h; echo \"rc=\$?\" > tmux_rc; sleep 30"
  for _ in $(seq 50); do
    tmux -L "$sock" capture-pane -p | grep -q 'weiter mit beliebiger Taste' && break
    sleep 0.1
  done
  tmux -L "$sock" capture-pane -p | grep -q 'Parameterhilfe zum Konvertierungsprogramm' ||
    fail "usage text not on the terminal"
  sleep 0.3
  [ ! -e tmux_rc ] || fail "usage did not wait for a key"
  tmux -L "$sock" send-keys x
  for _ in $(seq 50); do [ -s tmux_rc ] && break; sleep 0.1; done
  [ "$(cat tmux_rc 2>/dev/null)" = rc=1 ] || fail "after the key: $(cat tmux_rc 2>/dev/null)"

  # SIGTERM or SIGHUP during the key wait: the terminal's modes are given back.
  for sig in TERM HUP; do
    tmux -L "$sock" kill-server 2>/dev/null || true
    sock="${sock}_$sig"
    rm -f stty.before stty.after
    tmux -L "$sock" -f /dev/null new -d -x 80 -y 25 \
      "cd '$work'; stty -g > stty.before; '$bin' -h; stty -g > stty.after; sleep 30"
    for _ in $(seq 50); do
      tmux -L "$sock" capture-pane -p | grep -q 'weiter mit beliebiger Taste' && break
      sleep 0.1
    done
    pid=""
    for f in /proc/[0-9]*/stat; do  # read one by one: processes come and go
      stat=$(cat "$f" 2>/dev/null) || continue
      [[ "$stat" == *"(umsetzer) "* ]] || continue
      [ "$(readlink "/proc/${stat%% *}/cwd" 2>/dev/null)" = "$work" ] && pid=${stat%% *}
    done
    [ -n "$pid" ] || fail "umsetzer waiting for a key not found"
    # The wait has switched the terminal over once echo is off.
    tty=$(tmux -L "$sock" display -p '#{pane_tty}')
    for _ in $(seq 50); do
      stty -F "$tty" -a 2>/dev/null | grep -qw -- -echo && break
      sleep 0.1
    done
    kill -"$sig" "$pid"
    for _ in $(seq 50); do [ -s stty.after ] && break; sleep 0.1; done
    [ -s stty.after ] || fail "SIG$sig: umsetzer did not end"
    cmp -s stty.before stty.after || fail "SIG$sig: terminal modes not restored"
  done
fi
echo "umsetzer e2e: ok"
