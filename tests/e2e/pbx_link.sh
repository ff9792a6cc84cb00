#!/usr/bin/env bash
# The real direzar on a terminal (tmux) receiving from the PBX simulator on a
# pseudo-terminal as COM1: calls arrive and are drawn as new, a burst of 200
# lines arrives exactly once and in order, garbage, a 5000-byte line, escape
# sequences and a half line followed by silence leave the screen and the
# terminal intact, and the reception log reads in an independent dBase reader.
#
#   bash tests/e2e/pbx_link.sh BUILD_DIR
set -u

BUILD=${1:?usage: pbx_link.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: end-to-end test of the PBX link skipped"
  exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs pbx_link
SIM_PID=
cleanup() {
  exec 3>&- 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  end_runs
}
trap cleanup EXIT

RUN="$WORK/run"
mkdir -p "$RUN"
(cd "$RUN" && "$BUILD/make_sample_data" --port 1 --reception-log 1 >/dev/null) ||
  fail "make_sample_data failed"

# The simulator takes its commands from a FIFO that this script holds open.
mkfifo "$WORK/sim.in"
"$BUILD/pbx_sim" --link "$RUN/COM1" --scenario "$WORK/sim.in" --sent "$WORK/sent.txt" \
  >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
exec 3>"$WORK/sim.in"
sim() { printf '%s\n' "$@" >&3; }
for ((i = 0; i < 100; i++)); do [ -L "$RUN/COM1" ] && break; sleep 0.05; done
[ -L "$RUN/COM1" ] || fail "the simulator made no COM1"

# The numbers of the records of a charge file, one per line.
numbers() { perl -e 'open F, "<", shift or exit; local $/ = \46; while (<F>) { print unpack("x22 Z16", $_), "\n" }' "$1"; }
# The numbers of the call lines the simulator sent, in order.
sent_numbers() { perl -ne 'if (/^ [GKV] /) { $n = substr($_, 27, 15); $n =~ s/ //g; print "$n\n" }' "$WORK/sent.txt"; }

# Waits up to $2 seconds for the text $1; error boxes on the way are closed
# with a key that means nothing on the main screen.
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

next_server
tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
  "cd '$RUN' && DIREZAR_COM1='$RUN/COM1' '$BUILD/direzar'; echo \$? > exit.code; sleep 600"

# The first redraw sends the user to the printer port; then RTS goes on.
wait_for "RTS jetzt passiv!" 10
keys Enter
wait_gone "RTS jetzt passiv!"
wait_for "[COM1] Geb."

# --- A call arrives and is drawn as new --------------------------------------
sim "call G 23 0777123 3 0,36"
wait_for "0777123" 10
row_of_call=$(screen_text | grep -n "0777123" | cut -d: -f1)
screen_attrs | sed -n "${row_of_call}p" | grep -q $'\e\\[[0-9;]*40m' ||
  fail "the new call is not drawn on black"

# --- A burst of 200 lines at 115200 baud, exactly once and in order ----------------
sim "baud 115200" "burst 200" "baud 9600"
for ((i = 0; i < 600; i++)); do
  numbers "$RUN/VELANOX.GEB" | grep -q '^0999100199$' && break
  sleep 0.1
done
got=$(numbers "$RUN/VELANOX.GEB" | grep -c '^0999100')
[ "$got" = 200 ] || fail "burst: $got of 200 calls in the charge file"
numbers "$RUN/VELANOX.GEB" | grep '^0999100' >"$WORK/burst.got"
for ((i = 0; i < 200; i++)); do echo "0$((999100000 + i))"; done >"$WORK/burst.want"
cmp -s "$WORK/burst.got" "$WORK/burst.want" || fail "burst: calls out of order or doubled"
wait_for "0999100199" 10

# --- Faults: garbage, a 5000-byte line, escape sequences, a half line, silence -----
sim "garbage 300" "long 5000" "escape" "half  G  23 | 24.12" "wait 6000" \
  "call G 24 0777456 1 0,12"
wait_for "Fehler - Hinweis" 10
wait_closing "0777456" 30
grep -qF "[27] Übertragungsfehler. Antwort nicht verstanden" "$WORK/boxes" ||
  fail "no [27] for the over-long lines"
grep -qF "[7] Serial I/O-Error" "$WORK/boxes" || fail "no [7] for the half line"
screen_text | sed -n 1p | grep -q "^╔═" || fail "the frame was overwritten"
screen_text | grep -qF "Gebührenauswertung für Velanox" || fail "the title is gone"
[ "$(pane '#{pane_title}')" != "owned" ] || fail "an escape sequence from the line set the terminal title"
screen_text | grep -qF "[COM1] Geb." || fail "the info line is gone"

# Every call line sent is in the charge file once, in the order sent.
numbers "$RUN/VELANOX.GEB" | tail -n "$(sent_numbers | wc -l)" >"$WORK/all.got"
sent_numbers | cmp -s - "$WORK/all.got" || fail "the charge file's last records differ from the calls sent"

# --- The reception log, read by an independent dBase reader -------------------------
[ -s "$RUN/GEB-PROT.DBF" ] || fail "no GEB-PROT.DBF"
if command -v dbfdump >/dev/null 2>&1; then
  rows=$(dbfdump "$RUN/GEB-PROT.DBF" 2>/dev/null | grep -c '0999100')
  [ "$rows" = 200 ] || fail "GEB-PROT.DBF: $rows burst rows in dbfdump"
  dbfdump "$RUN/GEB-PROT.DBF" 2>/dev/null | grep -q '0777456' || fail "GEB-PROT.DBF lacks the last call"
else
  echo "dbfdump not installed: GEB-PROT.DBF not read by an independent reader"
fi

# --- Quit: the reminder to unplug, then the end ------------------------------------
keys q
wait_for "Quit - Menü"
keys q
wait_for "Bitte vergessen Sie nicht Ihre Anlage" 10
keys x
wait_file "$RUN/exit.code" 10
[ "$(cat "$RUN/exit.code")" = 0 ] || fail "exit code $(cat "$RUN/exit.code")"
echo "PASS: pbx_link"
