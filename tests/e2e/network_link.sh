#!/usr/bin/env bash
# The real direzar in tmux with COM1 on the network: first an RFC 2217
# device server (the PBX simulator on loopback), then raw TCP. Over RFC 2217:
# CTS off at the start gives "[9] Keine TK-Anlage angeschlossen" and the
# question "TK-Anlage nicht gefunden"; calls arrive; while a menu is open the
# ring fills, RTS drops at the server and comes back once the lines are
# taken, and every call of the burst arrives once and in order; a dropped
# connection is reported, comes back by itself, and calls after it arrive.
# Over raw TCP: calls arrive before and after a dropped connection.
# Where pyserial is installed, it checks the simulator's RFC 2217 side as an
# independent client and direzar-empfang's client side as a server.
#
#   bash tests/e2e/network_link.sh BUILD_DIR
set -u

BUILD=${1:?usage: network_link.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
LIB="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib"
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: end-to-end test of network ports skipped"
  exit 0
fi

source "$LIB/tmux_screen.sh"
begin_runs network_link
SIM_PID=
cleanup() {
  exec 3>&- 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  end_runs
}
trap cleanup EXIT

numbers() { perl -e 'open F, "<", shift or exit; local $/ = \46; while (<F>) { print unpack("x22 Z16", $_), "\n" }' "$1"; }

# Starts the simulator with the options given; sets PORT and the sim command.
start_sim() {
  [ -n "$SIM_PID" ] && { exec 3>&-; kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; }
  rm -f "$WORK/sim.in" "$WORK/sim.out"
  mkfifo "$WORK/sim.in"
  "$BUILD/pbx_sim" "$@" --scenario "$WORK/sim.in" >"$WORK/sim.out" 2>"$WORK/sim.err" &
  SIM_PID=$!
  exec 3>"$WORK/sim.in"
  local i
  for ((i = 0; i < 100; i++)); do [ -s "$WORK/sim.out" ] && break; sleep 0.05; done
  PORT=$(head -1 "$WORK/sim.out")
}
sim() { printf '%s\n' "$@" >&3; }
# Waits up to $2 seconds for the line $1 in the simulator's messages.
wait_sim() {
  local i
  for ((i = 0; i < ${2:-5} * 20; i++)); do
    grep -qxF -- "$1" "$WORK/sim.err" && return 0
    sleep 0.05
  done
  fail "the simulator did not report: $1"
}
# Closes error boxes until the text shows.
wait_closing() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if screen_text | grep -qF -- "$text"; then return 0; fi
    if screen_text | grep -qF "Fehler - Hinweis"; then
      screen_text | grep -o '\[[0-9]*\][^║]*' >>"$WORK/boxes"
      keys x
    fi
    sleep 0.05
  done
  fail "not on screen within ${limit}s: $text"
}

# Quits direzar, saying no to any question on the way.
quit_direzar() {
  keys q
  wait_for "Quit - Menü"
  keys q
  local i
  for ((i = 0; i < 200; i++)); do
    [ -s "$RUN/exit.code" ] && return 0
    if screen_text | grep -qF "[J/N]"; then keys n; fi
    if screen_text | grep -qF "Bitte vergessen Sie nicht Ihre Anlage"; then keys x; fi
    sleep 0.05
  done
  fail "direzar did not end"
}

RUN="$WORK/run"
mkdir -p "$RUN"
(cd "$RUN" && "$BUILD/make_sample_data" --port 1 >/dev/null) || fail "make_sample_data failed"

# --- RFC 2217 ------------------------------------------------------------------------
start_sim --rfc2217 0 --cts 0 --baud 115200
case "$PORT" in rfc2217://127.0.0.1:*) ;; *) fail "the simulator gave no address: $PORT" ;; esac
next_server
tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
  "cd '$RUN' && DIREZAR_COM1='$PORT' '$BUILD/direzar'; echo \$? > exit.code; sleep 600"

# CTS is off: the PBX is not there.
wait_for "[9] Keine TK-Anlage angeschlossen" 10
keys x
wait_for "TK-Anlage nicht gefunden, Status ignorieren" 20
keys j
wait_gone "TK-Anlage nicht gefunden"
wait_for "[COM1] Geb."
wait_sim "pbx_sim: RTS 1 DTR 1" 5
grep -qxF "pbx_sim: baud 9600" "$WORK/sim.err" || fail "the speed was not set"

sim "call G 23 0777123 3 0,36"
wait_for "0777123" 10

# A burst while the Quit menu is open: nobody takes lines from the ring.
keys q
wait_for "Quit - Menü"
: >"$WORK/sim.err"
sim "burst 60"
wait_sim "pbx_sim: RTS 0 DTR 0" 10
sleep 0.3
got_while_closed=$(numbers "$RUN/VELANOX.GEB" | grep -c '^0999100')
keys Escape
wait_gone "Quit - Menü"
wait_sim "pbx_sim: RTS 1 DTR 1" 10
for ((i = 0; i < 200; i++)); do
  numbers "$RUN/VELANOX.GEB" | grep -q '^0999100059$' && break
  sleep 0.05
done
numbers "$RUN/VELANOX.GEB" | grep '^0999100' >"$WORK/burst.got"
for ((i = 0; i < 60; i++)); do echo "0$((999100000 + i))"; done >"$WORK/burst.want"
cmp -s "$WORK/burst.got" "$WORK/burst.want" || fail "burst: calls lost, doubled or out of order"
[ "$got_while_closed" -lt 60 ] || fail "the whole burst arrived while RTS was off"

# The connection breaks: reported, back by itself, calls after it arrive.
sim "drop" "wait 300" "call G 24 0777456 1 0,12"
wait_closing "0777456" 20
grep -qF "[7] Serial I/O-Error" "$WORK/boxes" || fail "the lost connection was not reported"
screen_text | grep -qF "Schnittstelle nicht mehr erreichbar" && fail "the box is still open"

# --- Raw TCP ------------------------------------------------------------------------------
quit_direzar
rm -f "$RUN/exit.code" "$WORK/boxes"

start_sim --tcp 0
case "$PORT" in tcp://127.0.0.1:*) ;; *) fail "the simulator gave no address: $PORT" ;; esac
next_server
tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
  "cd '$RUN' && DIREZAR_COM1='$PORT' '$BUILD/direzar'; echo \$? > exit.code; sleep 600"
wait_for "RTS jetzt passiv!" 10
keys Enter
wait_for "[COM1] Geb."
sim "call K 31 0777789"
wait_for "0777789" 10
sim "drop" "wait 300" "call G 32 0777987 2 0,24"
wait_closing "0777987" 20
quit_direzar
[ "$(cat "$RUN/exit.code")" = 0 ] || fail "exit code $(cat "$RUN/exit.code")"

# --- pyserial as the independent peer -------------------------------------------------
PY=/usr/bin/python3
if [ -x "$PY" ] && "$PY" -c 'import serial.rfc2217' 2>/dev/null; then
  start_sim --rfc2217 0
  sim "wait 500" "numbered 1 3 20" "wait 2000"
  "$PY" "$LIB/rfc2217_peer.py" client "$PORT" 3 >"$WORK/peer.out" 2>&1 ||
    fail "pyserial's client got no calls: $(cat "$WORK/peer.out")"
  [ "$(grep -c '099900000[123]' "$WORK/peer.out")" = 3 ] || fail "pyserial's client: $(cat "$WORK/peer.out")"
  grep -qxF "pbx_sim: baud 4800" "$WORK/sim.err" || fail "pyserial's speed did not reach the simulator"
  grep -qxF "pbx_sim: RTS 1 DTR 1" "$WORK/sim.err" || fail "pyserial's RTS did not reach the simulator"

  mkdir -p "$WORK/peer"
  printf ' G  23 | 05.12.97  14:07   0123456789            3       0,36\n' >"$WORK/peer/lines.txt"
  printf ' K AVA | 05.12.97  14:08   0987\377654321\n' >>"$WORK/peer/lines.txt"
  "$PY" "$LIB/rfc2217_peer.py" server "$WORK/peer/port" "$WORK/peer/lines.txt" 30 \
    >"$WORK/peer/server.out" 2>&1 &
  PEER=$!
  for ((i = 0; i < 100; i++)); do [ -s "$WORK/peer/port" ] && break; sleep 0.05; done
  (cd "$WORK/peer" && exec "$BUILD/direzar-empfang" --baud 4800 \
    --port "rfc2217://127.0.0.1:$(cat "$WORK/peer/port")") 2>"$WORK/peer/recv.err" &
  RECV=$!
  for ((i = 0; i < 100; i++)); do
    [ "$(stat -c %s "$WORK/peer/EMPFANG.LOG" 2>/dev/null)" = 92 ] && break
    sleep 0.05
  done
  kill "$RECV"
  wait "$RECV"
  wait "$PEER"
  [ "$(stat -c %s "$WORK/peer/EMPFANG.LOG" 2>/dev/null)" = 92 ] ||
    fail "direzar-empfang got no calls from pyserial's server: $(cat "$WORK/peer/recv.err")"
  grep -qF 'baud=4800 rts=1 dtr=1 sent=1' "$WORK/peer/server.out" ||
    fail "pyserial's server saw: $(cat "$WORK/peer/server.out")"
  # The IAC byte in the second line came through undoubled.
  grep -qF $'0987\377654321' "$WORK/peer/EMPFANG.JNL" || fail "the IAC byte was not carried over"
else
  echo "pyserial not installed: no independent RFC 2217 peer"
fi
echo "PASS: network_link"
