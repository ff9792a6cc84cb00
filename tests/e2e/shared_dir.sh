#!/usr/bin/env bash
# The receiver's working directory shared by a group, with the real programs:
# the files direzar-empfang creates (EMPFANG.LOG, EMPFANG.JNL, its writer
# lock, a replay's REPLAYnn.LOG) get 0666 less the umask; a symbolic link
# planted as one of them, before the start or while it runs, is named and
# never written, cut or deleted; and direzar refuses to import a link as a
# *.LOG: the file it points to keeps every byte and the link stays.
#
#   bash tests/e2e/shared_dir.sh BUILD_DIR
set -u

BUILD=${1:?usage: shared_dir.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
WORK=$(mktemp -d /tmp/shared_dir.XXXXXX)
SIM_PID= RECV_PID= SOCKET=
cleanup() {
  exec 3>&- 2>/dev/null
  for p in $RECV_PID $SIM_PID; do kill "$p" 2>/dev/null; done
  [ -n "$SOCKET" ] && tmux -L "$SOCKET" kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$WORK"/*.err "$WORK"/*/recv.err; do
    [ -s "$f" ] && { echo "--- $f ---"; cat "$f"; }
  done
  [ -n "$SOCKET" ] && { echo "--- screen ---"; tmux -L "$SOCKET" capture-pane -p -t e2e 2>/dev/null; }
  exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/lib/sim_line.sh"
mode() { stat -c %a "$1"; }
stop_receiver() {
  kill -TERM "$RECV_PID"
  wait "$RECV_PID"
  local rc=$?
  RECV_PID=
  [ "$rc" = 0 ] || fail "receiver: exit code $rc after SIGTERM"
}

# Someone else's file that a link will point at: 92 bytes of text, which an
# import would take for two call records.
VICTIM="$WORK/victim.txt"
printf 'Gehaltsliste Januar: Meier 4200, Schulz 3900, Weber 4100, Krause 3700 - vertraulich!!\n12345\n' \
  > "$VICTIM"
[ "$(stat -c %s "$VICTIM")" = 92 ] || fail "the victim file is not 92 bytes"
cp "$VICTIM" "$WORK/victim.before"
victim_intact() {
  cmp -s "$VICTIM" "$WORK/victim.before" || fail "$1: the linked file was changed"
}
is_link() { [ -L "$1" ] || fail "the link $(basename "$1") was removed"; }

# --- Modes under umask 002 and 022; a link planted while the receiver runs ----------
for mask in 002 022; do
  want=$(printf '%o' $((0666 & ~8#$mask)))
  DIR="$WORK/umask$mask"
  mkdir -p "$DIR"
  start_sim "$DIR"
  (umask "$mask" && cd "$DIR" && exec "$BUILD/direzar-empfang" --port "$DIR/COM1" --firmware 1) \
    2>"$DIR/recv.err" &
  RECV_PID=$!
  wait_line "$DIR/recv.err" "^Anschluss geöffnet"
  sim "call G 23 0777001 3 0,36"
  wait_line "$DIR/recv.err" "Nr\. 0777001" 10
  for f in EMPFANG.LOG EMPFANG.JNL .EMPFANG.LOG.writer; do
    [ "$(mode "$DIR/$f")" = "$want" ] || fail "umask $mask: $f has mode $(mode "$DIR/$f"), not $want"
  done

  if [ "$mask" = 002 ]; then
    # The import took EMPFANG.LOG; a member plants a link under its name.
    rm "$DIR/EMPFANG.LOG"
    ln -s "$VICTIM" "$DIR/EMPFANG.LOG"
    sim "call G 24 0777002 1 0,12"
    wait_line "$DIR/recv.err" "^Fehler: EMPFANG.LOG ist ein symbolischer Link" 10
    victim_intact "link planted while running"
    is_link "$DIR/EMPFANG.LOG"
    # Once the link is gone the call waiting in the receiver is stored.
    rm "$DIR/EMPFANG.LOG"
    wait_line "$DIR/recv.err" "Nr\. 0777002" 10
    [ "$(records "$DIR/EMPFANG.LOG")" = 1 ] || fail "the call held back was not stored once"
    [ "$(mode "$DIR/EMPFANG.LOG")" = "$want" ] || fail "the new EMPFANG.LOG has mode $(mode "$DIR/EMPFANG.LOG")"
  fi
  stop_receiver
  stop_sim

  (umask "$mask" && cd "$DIR" && "$BUILD/direzar-empfang" --replay EMPFANG.JNL --firmware 1) \
    2>"$WORK/replay.err" || fail "replay failed: $(cat "$WORK/replay.err")"
  [ "$(mode "$DIR/REPLAY01.LOG")" = "$want" ] ||
    fail "umask $mask: REPLAY01.LOG has mode $(mode "$DIR/REPLAY01.LOG"), not $want"
done

# --- A link in the place of the log, the journal or the writer lock at the start ------
for name in EMPFANG.LOG EMPFANG.JNL .EMPFANG.LOG.writer; do
  DIR="$WORK/link$name"
  mkdir -p "$DIR"
  ln -s "$VICTIM" "$DIR/$name"
  (cd "$DIR" && exec "$BUILD/direzar-empfang" --port /dev/null) 2>"$DIR/recv.err"
  rc=$?
  [ "$rc" = 1 ] || fail "$name as a link: exit code $rc"
  grep -q "^Abbruch: $name ist ein symbolischer Link" "$DIR/recv.err" ||
    fail "$name as a link: not named: $(cat "$DIR/recv.err")"
  victim_intact "$name as a link at the start"
  is_link "$DIR/$name"
done

# --- direzar imports no link as a *.LOG ----------------------------------------------
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: the import of a linked log is not tested"
  echo "PASS: shared_dir"
  exit 0
fi
DIR="$WORK/import"
mkdir -p "$DIR"
(cd "$DIR" && "$BUILD/make_sample_data" >/dev/null) || fail "make_sample_data failed"
ln -s "$VICTIM" "$DIR/EMPFANG.LOG"
cp "$DIR/VELANOX.GEB" "$WORK/charge.before"
SOCKET="shared_dir_$$_$RANDOM"
tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
  "cd '$DIR' && '$BUILD/direzar'; echo \$? > exit.code; sleep 600"
screen_has() { tmux -L "$SOCKET" capture-pane -p -t e2e 2>/dev/null | grep -qF -- "$1"; }
wait_screen() {
  local i
  for ((i = 0; i < ${2:-10} * 20; i++)); do screen_has "$1" && return 0; sleep 0.05; done
  fail "not on screen: $1"
}
wait_screen "DOS - Fehler"
screen_has "EMPFANG.LOG" || fail "the error box does not name EMPFANG.LOG"
screen_has "Zugriff auf Datei nicht möglich" || fail "the error box does not refuse the access"
tmux -L "$SOCKET" send-keys -t e2e Enter
wait_screen "Gebührensumme ="
tmux -L "$SOCKET" send-keys -t e2e q
wait_screen "Quit - Menü"
tmux -L "$SOCKET" send-keys -t e2e q
for ((i = 0; i < 100; i++)); do [ -s "$DIR/exit.code" ] && break; sleep 0.05; done
[ "$(cat "$DIR/exit.code" 2>/dev/null)" = 0 ] || fail "direzar did not end with 0"
victim_intact "EMPFANG.LOG as a link in direzar's directory"
is_link "$DIR/EMPFANG.LOG"
cmp -s "$DIR/VELANOX.GEB" "$WORK/charge.before" || fail "the charge file took records from the link"
ls -a "$DIR" | grep -q 'direzar-importing\|direzar-import$' && fail "an import of the link was left behind"
echo "PASS: shared_dir"
