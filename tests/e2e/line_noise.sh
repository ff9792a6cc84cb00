#!/usr/bin/env bash
# Calls that come right behind line noise, against the real programs, with a
# PBX port of its own (tests/e2e/lib/pty_peer.py on a pseudo-terminal):
#   1. direzar: 3000 bytes without a line end (more than the 1024-byte ring)
#      open the [27] box; a call comes while it is open, so the rest of the
#      noise and the call wait in the kernel and reach the ring together;
#      the box is closed, a second call follows. Both are stored once.
#   2. direzar, no box open: within the burst of an unknown line the noise
#      and a call come in one write. The call is stored once.
#   3. direzar: call lines whose first characters were lost ("AVA | ...",
#      "VA | ...") are restored as incoming calls from AVA ([35]); no record
#      is a balancing entry or has a broken date.
#   4. direzar-empfang: noise and a call in one write, then a call; both in
#      EMPFANG.LOG.
#
#   bash tests/e2e/line_noise.sh BUILD_DIR
set -u

BUILD=${1:?usage: line_noise.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
for tool in tmux python3; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "$tool is not installed: line noise test skipped"
    exit 0
  fi
done

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs line_noise
PEER_PID= RECV_PID=
cleanup() {
  exec 3>&- 2>/dev/null
  for p in $RECV_PID $PEER_PID; do kill "$p" 2>/dev/null; done
  end_runs
}
trap cleanup EXIT

# The peer takes its commands from a FIFO; it says "sent" for each one.
peer_start() {  # LINK
  rm -f "$WORK/peer.in" "$WORK/peer.out"
  mkfifo "$WORK/peer.in"
  python3 "$(dirname "${BASH_SOURCE[0]}")/lib/pty_peer.py" "$1" <"$WORK/peer.in" >"$WORK/peer.out" &
  PEER_PID=$!
  exec 3>"$WORK/peer.in"
  SENT=0
  local i
  for ((i = 0; i < 100; i++)); do [ -L "$1" ] && return 0; sleep 0.05; done
  fail "the peer made no $1"
}
# Sends each argument as one command and waits until the peer wrote it.
peer() {
  local i
  printf '%s\n' "$@" >&3
  SENT=$((SENT + $#))
  for ((i = 0; i < 100; i++)); do [ "$(grep -c '^sent' "$WORK/peer.out")" -ge "$SENT" ] && return 0; sleep 0.05; done
  fail "the peer did not send"
}
# A firmware-1 call line of extension 23 on 24.12.26 with its line end.
call() { printf 'send  %s  23 | 24.12.26  08:15   %-15s   %5s    %4s,%2s\\n\\r\\x00' "$1" "$2" 1 0 12; }

# Kind, subscriber, date and number of each record of the files given.
records() {
  perl -e 'for $f (@ARGV) { open F, "<", $f or next; local $/ = \46;
    while (<F>) { my ($k, $s, $mi, $h, $d, $mo, $y) = unpack("x a C x3 C x C x C x C x C", $_);
      printf "%s %d %02d.%02d.%02d %s\n", $k, $s, $d, $mo, $y, unpack("x22 Z16", $_) } }' "$@"
}
stored() { records "$RUN/VELANOX.GEB" "$RUN/DIREZAR.LOG"; }
# Waits up to $2 seconds until a record with the number $1 is stored,
# closing error boxes on the way (x means nothing on the main screen).
wait_stored() {
  local i
  for ((i = 0; i < $2 * 20; i++)); do
    stored | grep -q " $1\$" && return 0
    screen_text | grep -qF "Fehler - Hinweis" && { screen_text | grep -o '\[[0-9]*\][^║]*' >>"$WORK/boxes"; keys x; }
    sleep 0.05
  done
  fail "$1 not stored within $2 s: $(stored | tr '\n' ';')"
}
once() {  # NUMBER...
  local n c
  for n in "$@"; do
    c=$(stored | grep -c " $n\$")
    [ "$c" = 1 ] || fail "$n stored $c times"
  done
}

RUN="$WORK/run"
mkdir -p "$RUN"
(cd "$RUN" && "$BUILD/make_sample_data" --port 1 >/dev/null && : >VELANOX.GEB) ||
  fail "make_sample_data failed"
peer_start "$RUN/COM1"
next_server
tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
  "cd '$RUN' && DIREZAR_COM1='$RUN/COM1' exec '$BUILD/direzar' /GORTS"
wait_for "Quit  │ Drucken" 10

# --- 1. Noise larger than the ring, the [27] box open, then calls -----------------
peer "noise 3000"
wait_for "[27]" 10
peer "$(call G 0555000001)"
# The call is in the kernel's buffer while the box is still open.
screen_text | grep -qF "[27]" || fail "the box closed before the call came"
keys x
wait_gone "[27]"
peer "$(call G 0555000002)"
wait_stored 0555000002 10
wait_stored 0555000001 2
once 0555000001 0555000002
echo "noise of 3000 bytes, box open: both calls stored once"

# --- 2. No box: noise and a call in one write, inside a burst ----------------------
: >"$WORK/boxes"
peer "send unverstanden\n\r\x00"
wait_for "[26]" 10
keys x
wait_gone "[26]"
peer "noise 3000" "$(call K 0555000003)"
wait_stored 0555000003 10
once 0555000003
grep -qF "[27]" "$WORK/boxes" && echo "  (the machine was slow: the burst had ended, a [27] box came)"
echo "noise of 3000 bytes and a call in one write: the call stored once"

# --- 3. Call lines with their front lost ----------------------------------------------
: >"$WORK/boxes"
peer "send AVA | 12.12.97  15:01   0999006\n\r\x00" "send VA | 12.12.97  15:02   0999007\n\r\x00"
wait_stored 0999007 15
wait_stored 0999006 2
grep -qF "[35]" "$WORK/boxes" || fail "no [35] for the restored lines"
for n in 0999006 0999007; do
  stored | grep -q "^K 255 12\.12\.97 $n\$" || fail "$n not restored as K AVA: $(stored | grep "$n")"
done
stored | grep -q "^A " && fail "a received line became a balancing entry"
echo "lines without their front: restored as K AVA, no balancing entry"

keys q
wait_for "Quit - Menü"
keys q
for ((i = 0; i < 100; i++)); do [ "$(pane '#{pane_dead}' 2>/dev/null)" = 0 ] || break; sleep 0.05; done

# --- 4. The resident receiver ------------------------------------------------------
exec 3>&-
kill "$PEER_PID" 2>/dev/null
wait "$PEER_PID" 2>/dev/null
RUN="$WORK/recv"
mkdir -p "$RUN"
peer_start "$RUN/COM1"
(cd "$RUN" && exec "$BUILD/direzar-empfang" --port "$RUN/COM1" --firmware 1) 2>"$RUN/recv.err" &
RECV_PID=$!
for ((i = 0; i < 100; i++)); do grep -q "^Anschluss geöffnet" "$RUN/recv.err" 2>/dev/null && break; sleep 0.05; done
peer "noise 3000" "$(call G 0555000004)" "$(call V 0555000005)"
for ((i = 0; i < 200; i++)); do records "$RUN/EMPFANG.LOG" | grep -q " 0555000005\$" && break; sleep 0.05; done
got=$(records "$RUN/EMPFANG.LOG" | awk '{print $1 $4}' | tr '\n' ' ')
[ "$got" = "G0555000004 V0555000005 " ] || fail "EMPFANG.LOG holds: $got; $(cat "$RUN/recv.err")"
echo "direzar-empfang: the call behind the noise and the next one stored once"
echo "PASS: line_noise"
