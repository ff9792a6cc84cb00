#!/usr/bin/env bash
# direzar-empfang against the PBX simulator on a pseudo-terminal: calls go to
# EMPFANG.LOG and every line to EMPFANG.JNL; lines with escape sequences are
# rejected without a raw byte in the messages; a second receiver on the same
# port or in the same directory is refused, saying by what; the simulator
# going away and coming back is reported and calls after it are stored;
# SIGTERM ends it cleanly. Then --replay of the journal with the firmware
# that was set wrong brings back the calls of a firmware-2 PBX. Last, a
# receiver started before its device exists waits for it.
#
#   bash tests/e2e/receiver.sh BUILD_DIR
set -u

BUILD=${1:?usage: receiver.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
WORK=$(mktemp -d /tmp/receiver.XXXXXX)
SIM_PID= RECV_PID=
cleanup() {
  exec 3>&- 2>/dev/null
  for p in $RECV_PID $SIM_PID; do kill "$p" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- receiver ---"
  cat "$WORK/run/recv.err" 2>/dev/null
  exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/lib/sim_line.sh"

"$BUILD/direzar-empfang" --help | grep -q -- "--replay JOURNAL" || fail "--help lacks --replay"
"$BUILD/direzar-empfang" --bogus x 2>/dev/null && fail "an unknown option was accepted"

RUN="$WORK/run"
mkdir -p "$RUN"
(cd "$RUN" && "$BUILD/make_sample_data" >/dev/null) || fail "make_sample_data failed"
start_sim "$RUN"
# The sample settings say firmware 2; the receiver is set to 1 by mistake.
(cd "$RUN" && exec "$BUILD/direzar-empfang" --port "$RUN/COM1" --firmware 1) 2>"$RUN/recv.err" &
RECV_PID=$!
wait_line "$RUN/recv.err" "^Anschluss geöffnet: $RUN/COM1"

sim "call G 23 0777001 3 0,36" "escape" "call K 24 0777002"
wait_line "$RUN/recv.err" "Nr\. 0777002" 10
[ "$(records "$RUN/EMPFANG.LOG")" = 2 ] || fail "EMPFANG.LOG holds $(records "$RUN/EMPFANG.LOG") records"
grep -q "^Zeile verworfen (nicht verstanden): >\\\\x1B\[2J" "$RUN/recv.err" ||
  fail "the escape line was not rejected as printable text"
grep -q $'\e' "$RUN/recv.err" && fail "a raw escape byte reached the messages"
[ "$(grep -c $'\t' "$RUN/EMPFANG.JNL")" = 3 ] || fail "the journal does not hold the 3 lines"

# The port is taken: another receiver says by whom.
mkdir -p "$WORK/other"
(cd "$WORK/other" && "$BUILD/direzar-empfang" --port "$RUN/COM1") 2>"$WORK/other.err" &&
  fail "a second receiver opened the port"
grep -q "belegt von PID $RECV_PID (direzar-empfang)" "$WORK/other.err" ||
  fail "the holder was not named: $(cat "$WORK/other.err")"
# The directory is taken: one receiver per EMPFANG.LOG.
(cd "$RUN" && "$BUILD/direzar-empfang" --port /dev/null) 2>"$WORK/same.err" &&
  fail "a second receiver started in the same directory"
grep -q "ein anderer Empfänger schreibt schon EMPFANG.LOG" "$WORK/same.err" ||
  fail "no notice of the other receiver: $(cat "$WORK/same.err")"

# The device goes away and comes back (a new simulator on the same link).
stop_sim
wait_line "$RUN/recv.err" "^Verbindung verloren" 10
start_sim "$RUN"
wait_line "$RUN/recv.err" "^Verbindung wieder da" 10
sim "call V 25 0777003"
wait_line "$RUN/recv.err" "Nr\. 0777003" 10
[ "$(records "$RUN/EMPFANG.LOG")" = 3 ] || fail "the call after the return was not stored"

# The PBX has firmware 2 but the receiver was set to 1: a line ends in a
# control byte and the next follows at once, and an escaped control byte.
sim "fw 2" "raw \x20G  26 | 24.12.26  08:01   0777004            1       0,12\xE2\x20K  27 | 24.12.26  08:02   0777005\n\r"
wait_line "$RUN/EMPFANG.JNL" "0777005" 10
kill -TERM "$RECV_PID"
wait "$RECV_PID"
rc=$?
RECV_PID=
[ "$rc" = 0 ] || fail "exit code $rc after SIGTERM"
tail -1 "$RUN/recv.err" | grep -q "^Ende" || fail "no end message after SIGTERM"

# Replay with the right firmware: the two calls of the glued line.
(cd "$RUN" && "$BUILD/direzar-empfang" --replay EMPFANG.JNL --firmware 2 \
  --from "$(date +%Y-%m-%d)" --to "$(date +%Y-%m-%d)") 2>"$WORK/replay.err" ||
  fail "replay failed: $(cat "$WORK/replay.err")"
grep -q "^Wiedergabe: 5 Zeilen übernommen, 1 verworfen, 0 übergangen; Datensätze in REPLAY01.LOG" \
  "$WORK/replay.err" || fail "replay said: $(cat "$WORK/replay.err")"
[ "$(records "$RUN/REPLAY01.LOG")" = 5 ] || fail "REPLAY01.LOG holds $(records "$RUN/REPLAY01.LOG") records"
perl -e 'open F, "<", shift; local $/ = \46; while (<F>) { print unpack("x22 Z16", $_), "\n" }' \
  "$RUN/REPLAY01.LOG" | tail -2 | tr '\n' ' ' | grep -q "^0777004 0777005 $" ||
  fail "the glued line was not split"
# A window before the journal: nothing taken, no file.
(cd "$RUN" && "$BUILD/direzar-empfang" --replay EMPFANG.JNL --to 2000-01-01) 2>"$WORK/none.err"
grep -q "^Wiedergabe: 0 Zeilen übernommen" "$WORK/none.err" || fail "empty window: $(cat "$WORK/none.err")"
[ -e "$RUN/REPLAY02.LOG" ] && fail "an empty replay wrote a file"
# The device is not there yet when the receiver starts (a USB adapter at
# boot): it says so once, waits, and takes calls once the device appears.
# SIGTERM while it waits ends it cleanly.
RUN="$WORK/late"
mkdir -p "$RUN"
(cd "$RUN" && exec "$BUILD/direzar-empfang" --port "$RUN/COM1") 2>"$RUN/recv.err" &
RECV_PID=$!
wait_line "$RUN/recv.err" "^Warte auf Anschluss $RUN/COM1: Gerät nicht vorhanden"
kill -TERM "$RECV_PID"
wait "$RECV_PID"
rc=$?
RECV_PID=
[ "$rc" = 0 ] || fail "exit code $rc after SIGTERM while waiting for the device"
tail -1 "$RUN/recv.err" | grep -q "^Ende" || fail "no end message after SIGTERM while waiting"
(cd "$RUN" && exec "$BUILD/direzar-empfang" --port "$RUN/COM1") 2>"$RUN/recv.err" &
RECV_PID=$!
wait_line "$RUN/recv.err" "^Warte auf Anschluss"
kill -0 "$RECV_PID" 2>/dev/null || fail "the receiver gave up on a missing device"
start_sim "$RUN"
wait_line "$RUN/recv.err" "^Anschluss geöffnet: $RUN/COM1" 10
sim "call G 23 0777010 2 0,24"
wait_line "$RUN/recv.err" "Nr\. 0777010" 10
[ "$(records "$RUN/EMPFANG.LOG")" = 1 ] || fail "the call after the device came was not stored"
[ "$(grep -c "^Warte auf" "$RUN/recv.err")" = 1 ] || fail "the wait was reported more than once"
exec 3>&-
kill -TERM "$RECV_PID"
wait "$RECV_PID"
RECV_PID=
echo "PASS: receiver"
