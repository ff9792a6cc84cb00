#!/usr/bin/env bash
# Crash consistency of the hand-over between the resident receiver and the
# import: the PBX simulator (an RFC 2217 device server on loopback) sends
# numbered calls while direzar with the port setting "TSR" runs in tmux and
# imports EMPFANG.LOG, a second importer (tools/import_loop) takes it every
# 20 ms, and direzar-empfang is killed with SIGKILL at random moments and
# started again. At the end every call the receiver stored is in the charge
# file exactly once and in order; a call may be missing only when the kill
# came before its line was complete (then it is not in the journal), or
# after the line was journalled and before it was stored (then the journal
# has it for a replay). Prints the counts.
#
#   bash tests/e2e/receiver_crash.sh BUILD_DIR [KILLS]
set -u

BUILD=${1:?usage: receiver_crash.sh BUILD_DIR [KILLS]}
BUILD=$(cd "$BUILD" && pwd)
KILLS=${2:-60}
CALLS=100000  # more than are sent in the time the test runs
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: receiver crash test skipped"
  exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs receiver_crash
SIM_PID= RECV_PID= LOOP_PID=
cleanup() {
  exec 3>&- 2>/dev/null
  for p in $RECV_PID $LOOP_PID $SIM_PID; do kill -9 "$p" 2>/dev/null; done
  end_runs
}
trap cleanup EXIT

RUN="$WORK/run"
mkdir -p "$RUN"
(cd "$RUN" && "$BUILD/make_sample_data" >/dev/null) || fail "make_sample_data failed"
# The sample calls come first in the charge file; the test's calls follow.
BEFORE=$(( $(stat -c %s "$RUN/VELANOX.GEB") / 46 ))

mkfifo "$WORK/sim.in"
"$BUILD/pbx_sim" --rfc2217 0 --baud 115200 --scenario "$WORK/sim.in" --sent "$WORK/sent.txt" \
  >"$WORK/sim.out" 2>"$WORK/sim.err" &
SIM_PID=$!
exec 3>"$WORK/sim.in"
for ((i = 0; i < 100; i++)); do [ -s "$WORK/sim.out" ] && break; sleep 0.05; done
PORT=$(head -1 "$WORK/sim.out")
case "$PORT" in rfc2217://127.0.0.1:*) ;; *) fail "the simulator gave no address: $PORT" ;; esac

next_server
tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
  "cd '$RUN' && '$BUILD/direzar'; echo \$? > exit.code; sleep 600"
wait_for "[TSR]" 10
(cd "$RUN" && exec "$BUILD/import_loop" --every 20 --for 300) 2>"$WORK/loop.err" &
LOOP_PID=$!

start_receiver() {
  (cd "$RUN" && exec "$BUILD/direzar-empfang" --port "$PORT") 2>>"$WORK/recv.err" &
  RECV_PID=$!
}

# The numbers of the records of the charge file that came from the receiver.
numbers() {
  perl -e 'open F, "<", shift or exit; local $/ = \46; while (<F>) { print unpack("x22 Z16", $_), "\n" }' "$1" |
    tail -n "+$((BEFORE + 1))"
}

printf 'numbered 1 %d 15\n' "$CALLS" >&3
start_receiver
for ((k = 0; k < KILLS; k++)); do
  # A random moment: 20 to 420 ms after the start.
  sleep "0.$(printf '%03d' $((20 + RANDOM % 400)))"
  kill -9 "$RECV_PID"
  wait "$RECV_PID" 2>/dev/null
  start_receiver
done
# The last start stays and only direzar imports now: the calls of the last
# second must appear on its screen.
kill "$LOOP_PID"
wait "$LOOP_PID" 2>/dev/null
LOOP_PID=
sleep 1
kill -9 "$SIM_PID"
wait "$SIM_PID" 2>/dev/null
SIM_PID=
SENT=$(grep -c '^ G ' "$WORK/sent.txt")

# Everything stored reaches the charge file: the receiver's log is taken and
# the charge file no longer grows.
last=-1
for ((i = 0; i < 300; i++)); do  # direzar looks every 10 s
  now=$(numbers "$RUN/VELANOX.GEB" | wc -l)
  if [ ! -e "$RUN/EMPFANG.LOG" ] && [ "$now" = "$last" ]; then break; fi
  last=$now
  sleep 0.1
done
[ -e "$RUN/EMPFANG.LOG" ] && fail "EMPFANG.LOG was not imported"
kill "$RECV_PID" 2>/dev/null
wait "$RECV_PID" 2>/dev/null
RECV_PID=

numbers "$RUN/VELANOX.GEB" | sed 's/^0999//; s/^0*//' >"$WORK/got"
grep '^ G ' "$WORK/sent.txt" | cut -c28-42 | tr -d ' ' | sed 's/^0999//; s/^0*//' >"$WORK/sent"
# The numbers the journal holds.
perl -ne 'print "$1\n" if /\t G .{23}0999(\d{6})/' "$RUN/EMPFANG.JNL" | sed 's/^0*//' | sort -u >"$WORK/journal"

stored=$(wc -l <"$WORK/got")
doubled=$(sort -n "$WORK/got" | uniq -d | wc -l)
disorder=$(awk 'NR > 1 && $1 <= prev { n++ } { prev = $1 } END { print n + 0 }' "$WORK/got")
sort -u "$WORK/got" >"$WORK/got.sorted"
sort -u "$WORK/sent" >"$WORK/sent.sorted"
lost=$(comm -23 "$WORK/sent.sorted" "$WORK/got.sorted" | wc -l)
lost_journalled=$(comm -23 "$WORK/sent.sorted" "$WORK/got.sorted" | comm -12 - "$WORK/journal" | wc -l)
# The simulator was killed while it sent one more line: that one may have
# arrived whole without being noted as sent.
after_last=$(( $(tail -1 "$WORK/sent") + 1 ))
extra=$(comm -13 "$WORK/sent.sorted" "$WORK/got.sorted" | grep -vx "$after_last" | wc -l)
imports=$(sed -n 's/^import_loop: \([0-9]*\) imports.*/\1/p' "$WORK/loop.err")
echo "receiver_crash: kill points $KILLS, calls sent $SENT, stored $stored, lost $lost" \
  "(of them journalled $lost_journalled), doubled $doubled, out of order $disorder," \
  "imports by the second importer ${imports:-?}"

[ "$SENT" -gt "$KILLS" ] || fail "only $SENT calls were sent"
[ "$doubled" = 0 ] || fail "$doubled calls doubled"
[ "$disorder" = 0 ] || fail "$disorder calls out of order"
[ "$extra" = 0 ] || fail "$extra calls stored that were never sent"
# At most the line in flight at each kill.
[ "$lost" -le "$KILLS" ] || fail "$lost calls lost at $KILLS kills"
grep -q $'\e' "$WORK/recv.err" && fail "a raw escape byte reached the receiver's messages"
# direzar shows the calls: the last one stored is on its screen within an
# import round.
last_number=$(numbers "$RUN/VELANOX.GEB" | tail -1)
wait_for "$last_number" 15
echo "PASS: receiver_crash"
