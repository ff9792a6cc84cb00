#!/usr/bin/env bash
# The real direzar receiving from the PBX simulator as a PBX of firmware 2:
# lines end at LF CR without a NUL, the lone E6 byte (the PC now on the
# configuration port) gives [46] once and is dropped after that, and calls
# before and after it reach the charge file once each, in order.
#
#   bash tests/e2e/pbx_link_fw2.sh BUILD_DIR
set -u

BUILD=${1:?usage: pbx_link_fw2.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: end-to-end test of the firmware 2 link skipped"
  exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs pbx_link_fw2
SIM_PID=
cleanup() {
  exec 3>&- 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  end_runs
}
trap cleanup EXIT

RUN="$WORK/run"
mkdir -p "$RUN"
(cd "$RUN" && "$BUILD/make_sample_data" --port 1 --firmware 2 >/dev/null) ||
  fail "make_sample_data failed"

mkfifo "$WORK/sim.in"
"$BUILD/pbx_sim" --fw 2 --link "$RUN/COM1" --scenario "$WORK/sim.in" --sent "$WORK/sent.txt" \
  >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
exec 3>"$WORK/sim.in"
sim() { printf '%s\n' "$@" >&3; }
for ((i = 0; i < 100; i++)); do [ -L "$RUN/COM1" ] && break; sleep 0.05; done
[ -L "$RUN/COM1" ] || fail "the simulator made no COM1"

numbers() { perl -e 'open F, "<", shift or exit; local $/ = \46; while (<F>) { print unpack("x22 Z16", $_), "\n" }' "$1"; }

# Waits up to $2 seconds for the text $1; error boxes on the way are noted
# and closed with a key that means nothing on the main screen.
wait_closing() {
  local text=$1 limit=${2:-10} i
  for ((i = 0; i < limit * 20; i++)); do
    if screen_text | grep -qF "Fehler - Hinweis"; then
      screen_text | grep -o '\[[0-9]*\][^║]*' >>"$WORK/boxes"
      keys x
      sleep 0.2
      continue
    fi
    if screen_text | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  fail "not on screen within ${limit}s: $text"
}

next_server
tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
  "cd '$RUN' && DIREZAR_COM1='$RUN/COM1' '$BUILD/direzar' /GORTS; echo \$? > exit.code; sleep 600"
wait_for "[COM1] Geb." 10

touch "$WORK/boxes"
sim "call G 23 0777201 3 0,36"
wait_closing "0777201" 10
sim "e6" "wait 300" "call K 24 0777202" "e6" "wait 300" "call G 25 0777203 1 0,12"
wait_closing "0777203" 15
wait_closing "0777203" 1
n46=$(grep -cF "[46] Der PC ist jetzt mit dem Konfig-Port" "$WORK/boxes")
[ "$n46" = 1 ] || fail "[46] shown $n46 times, not once: $(cat "$WORK/boxes")"
grep -v '^\[46\]' "$WORK/boxes" | grep -q . && fail "other boxes: $(cat "$WORK/boxes")"
printf '0777201\n0777202\n0777203\n' >"$WORK/want"
numbers "$RUN/VELANOX.GEB" | grep '^0777' >"$WORK/got"
cmp -s "$WORK/want" "$WORK/got" || fail "charge file: $(tr '\n' ' ' <"$WORK/got")"

keys q
wait_for "Quit - Menü"
keys q
wait_file "$RUN/exit.code" 10
[ "$(cat "$RUN/exit.code")" = 0 ] || fail "exit code $(cat "$RUN/exit.code")"
echo "PASS: pbx_link_fw2"
