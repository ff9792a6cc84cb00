#!/usr/bin/env bash
# The real direzar on a terminal (tmux) with a charge file of 1199 records,
# receiving 20 calls at 9600 baud from an independent PBX peer on a
# pseudo-terminal (tests/e2e/lib/pty_pbx_peer.py): the occupancy hints come
# once at the start, none while calls arrive; every call reaches the charge
# file once, in order, within a second of its last byte, also those beyond
# the 1200 records the store holds.
#
#   bash tests/e2e/full_store.sh BUILD_DIR
set -u

BUILD=${1:?usage: full_store.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
for tool in tmux python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: end-to-end test of a full store skipped"
    exit 0
  fi
done

LIB="$(cd "$(dirname "${BASH_SOURCE[0]}")/lib" && pwd)"
source "$LIB/tmux_screen.sh"
begin_runs full_store
PEER_PID=
cleanup() {
  exec 3>&- 2>/dev/null
  [ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null
  end_runs
}
trap cleanup EXIT

BASE=1199
CALLS=20
RUN="$WORK/run"
mkdir -p "$RUN"
(cd "$RUN" && "$BUILD/make_sample_data" --port 1 >/dev/null) || fail "make_sample_data failed"
# The charge file, written here byte by byte: 46-byte records of kind G.
python3 - "$RUN/VELANOX.GEB" "$BASE" <<'EOF' || fail "no charge file"
import struct, sys
with open(sys.argv[1], "wb") as f:
    for i in range(int(sys.argv[2])):
        rec = bytearray(46)
        rec[0:3] = b"AG\x15"
        rec[6], rec[8], rec[10], rec[12], rec[14] = i % 60, 9, 1 + i % 28, 3, 97
        rec[22:32] = b"0891234567"
        struct.pack_into("<H", rec, 38, 1 + i % 50)
        f.write(rec)
EOF

mkfifo "$WORK/peer.in"
python3 "$LIB/pty_pbx_peer.py" "$RUN/COM1" "$RUN/VELANOX.GEB" "$BASE" "$CALLS" 9600 \
  <"$WORK/peer.in" >"$WORK/peer.out" 2>"$WORK/peer.err" &
PEER_PID=$!
exec 3>"$WORK/peer.in"
for ((i = 0; i < 100; i++)); do grep -q ready "$WORK/peer.out" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$WORK/peer.out" || fail "the peer made no line: $(cat "$WORK/peer.err")"

: >"$WORK/boxes"
# Notes the hint on screen, if any, and closes it with a key that means
# nothing on the main screen.
close_hint() {
  local text
  text=$(screen_text)
  if grep -qF "Fehler - Hinweis" <<<"$text"; then
    grep -o '\[[0-9]*\][^║]*' <<<"$text" | head -1 >>"$WORK/boxes"
    keys x
    for ((j = 0; j < 40; j++)); do screen_text | grep -qF "Fehler - Hinweis" || break; sleep 0.05; done
    return 0
  fi
  return 1
}

next_server
tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
  "cd '$RUN' && DIREZAR_COM1='$RUN/COM1' '$BUILD/direzar' /GORTS; echo \$? > exit.code; sleep 600"

# The start-up load passes the limit: one hint, then the main screen with the
# warning in the info line.
wait_for "[23] Mehr als 95% des internen" 10
for ((i = 0; i < 200; i++)); do
  if close_hint; then
    [ "$(wc -l <"$WORK/boxes")" -gt 2 ] && break
    continue
  fi
  screen_text | grep -qF "Speicherbelegung durch" && break
  sleep 0.05
done
wait_for "Speicherbelegung durch" 1
[ "$(grep -c '\[23\]' "$WORK/boxes")" = 1 ] || fail "start-up: $(sort "$WORK/boxes" | uniq -c)"

# Unattended from here: nobody closes a hint. Each hint that comes is noted.
echo go >&3
shown=
for ((i = 0; i < 1200; i++)); do
  hint=$(screen_text | grep -o '\[[0-9]*\][^║]*' | head -1)
  [ -n "$hint" ] && [ "$hint" != "$shown" ] && echo "$hint" >>"$WORK/boxes"
  shown=$hint
  grep -qE 'file ok|missing|not|record' "$WORK/peer.out" && break
  kill -0 "$PEER_PID" 2>/dev/null || break
  sleep 0.05
done

grep -q 'file ok' "$WORK/peer.out" || fail "peer: $(cat "$WORK/peer.out" "$WORK/peer.err")"
slow=$(awk '$1 == "call" && $3 == "stored" && $4 > 1000' "$WORK/peer.out")
[ -z "$slow" ] || fail "calls stored later than 1 s after their last byte (ms): $slow"
[ "$(grep -c '^call .* stored' "$WORK/peer.out")" = "$CALLS" ] || fail "not every call stored"
n23=$(grep -c '\[23\]' "$WORK/boxes")
n24=$(grep -c '\[24\]' "$WORK/boxes")
[ "$n23" -le 1 ] && [ "$n24" -le 1 ] || fail "hints in the run: $(sort "$WORK/boxes" | uniq -c)"
# The store holds the first call as its 1200th record; the later ones stay on
# disk only.
wait_for "0555001001" 2
wait_for "Speicherbelegung durch" 1

echo done >&3
keys q
wait_for "Quit - Men" 5
keys Q
wait_file "$RUN/exit.code" 10
[ "$(cat "$RUN/exit.code")" = 0 ] || fail "exit code $(cat "$RUN/exit.code")"
awk 'BEGIN { max = 0 } $3 == "stored" { if ($4 > max) max = $4 } END { print "full store: " NR - 2 " calls, slowest stored after " max " ms" }' "$WORK/peer.out"
echo "PASS: full store"
