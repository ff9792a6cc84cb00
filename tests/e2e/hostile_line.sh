#!/usr/bin/env bash
# The real direzar against a hostile line, disk and user, with the PBX
# simulator on a pseudo-terminal as COM1 sending numbered calls:
#   1. keys pressed during a stream, and SIGKILL at random moments of it,
#      each time started again;
#   2. SIGKILL injected by strace at a write, a sync, a truncation, the
#      claiming rename and the removal of DIREZAR.LOG while calls arrive
#      (skipped without strace);
#   3. the cable pulled: the simulator ends mid-stream, its pseudo-terminal
#      goes away and a new one comes under the same name;
#   4. bursts while the configuration screen and the quit menu stay open;
#   5. a disk that fills up during reception, a kill then, and room again (a
#      small tmpfs where one can be mounted, else ENOSPC injected by strace);
#   6. quit while lines are in the ring, then a new start;
#   7. a fetch from the PBX's memory killed half-way: nothing or everything.
# After each step every call sent is in the charge file (or still in
# DIREZAR.LOG) once and in order. A kill may lose only what the program
# had read from the line but not yet written: the 1024-byte ring (16 call
# lines of 64 bytes) and the line in hand. Prints the counts.
#
#   bash tests/e2e/hostile_line.sh BUILD_DIR
set -u

BUILD=${1:?usage: hostile_line.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: hostile line test skipped"
  exit 0
fi
HAVE_STRACE=0
command -v strace >/dev/null 2>&1 && strace -f -o /dev/null true >/dev/null 2>&1 && HAVE_STRACE=1

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs hostile
SIM_PID=
MOUNTED=
cleanup() {
  exec 3>&- 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/${RUNS_BASE}"_*
  end_runs
}
trap cleanup EXIT

RUN="$WORK/run"
mkdir -p "$RUN"
# The working directory is a small tmpfs when one can be mounted, so the disk
# can really fill up.
if mount_tmpfs "$RUN" size=400k; then MOUNTED=$RUN; fi
(cd "$RUN" && "$BUILD/make_sample_data" --port 1 >/dev/null && : >VELANOX.GEB) ||
  fail "make_sample_data failed"
echo "set -g remain-on-exit on" >"$WORK/tmux.conf"

# --- The simulator, fed from a FIFO; each start keeps its own list of lines sent ---
SIMS=0
sim_start() {
  SIMS=$((SIMS + 1))
  rm -f "$WORK/sim.in"
  mkfifo "$WORK/sim.in"
  "$BUILD/pbx_sim" --link "$RUN/COM1" --baud 115200 --scenario "$WORK/sim.in" \
    --sent "$WORK/sent.$SIMS" >/dev/null 2>>"$WORK/sim.err" &
  SIM_PID=$!
  exec 3>"$WORK/sim.in"
  local i
  for ((i = 0; i < 100; i++)); do [ -L "$RUN/COM1" ] && return 0; sleep 0.05; done
  fail "the simulator made no COM1"
}
# Calls numbered 0555000001 ... : calls FROM TO
sim() { printf '%s\n' "$@" >&3; }
calls() { local i; for ((i = $1; i <= $2; i++)); do printf 'call G 23 0555%06d 1 0,12\n' "$i"; done >&3; }

# --- The program ------------------------------------------------------------------
app_start() {  # [PREFIX...]
  next_server
  tmux -L "$SOCKET" -f "$WORK/tmux.conf" new -d -s e2e -x 80 -y 25 \
    "cd '$RUN' && DIREZAR_COM1='$RUN/COM1' exec $* '$BUILD/direzar' /GORTS ${APP_KIT:-}"
}
alive() { [ "$(tmux -L "$SOCKET" display -p -t e2e '#{pane_dead}' 2>/dev/null)" = 0 ]; }
app_pid() { tmux -L "$SOCKET" display -p -t e2e '#{pane_pid}'; }
# Waits for the main screen's menu bar; 1 when the program ended first.
ready() {
  local i
  for ((i = 0; i < 200; i++)); do
    alive || return 1
    screen_text | grep -qF "Quit  │ Drucken" && return 0
    sleep 0.05
  done
  fail "the program did not come up"
}
# Closes error boxes (x means nothing on the main screen).
close_boxes() { screen_text | grep -qF -e "Fehler - Hinweis" -e "DOS - Fehler" && keys x; }

# --- Counting -----------------------------------------------------------------------
numbers() { perl -e 'open F, "<", shift or exit; local $/ = \46; while (<F>) { print unpack("x22 Z16", $_), "\n" }' "$1"; }
stored() { { numbers "$RUN/VELANOX.GEB"; numbers "$RUN/DIREZAR.LOG"; } | grep '^0555'; }
sent() { cat "$WORK"/sent.* 2>/dev/null | perl -ne 'print "$1\n" if /^ G .*? (0555\d{6}) /'; }
# Waits up to $2 seconds until the calls up to number $1 are stored, closing
# boxes on the way.
settle() {
  local want i
  want=$(printf '0555%06d' "$1")
  for ((i = 0; i < $2 * 10; i++)); do
    stored | grep -qx "$want" && return 0
    ((i % 5 == 4)) && close_boxes
    sleep 0.1
  done
  return 1
}
# Checks the calls FROM..TO of step NAME: sent and stored once, in order;
# at most ALLOWED of them lost. Prints the counts.
check() {  # NAME FROM TO ALLOWED
  local from to got dup lost sentc
  from=$(printf '0555%06d' "$2")
  to=$(printf '0555%06d' "$3")
  stored | awk -v a="$from" -v b="$to" '$0 >= a && $0 <= b' >"$WORK/got"
  sent | awk -v a="$from" -v b="$to" '$0 >= a && $0 <= b' >"$WORK/sent"
  sentc=$(wc -l <"$WORK/sent")
  got=$(wc -l <"$WORK/got")
  dup=$(sort "$WORK/got" | uniq -d | wc -l)
  lost=$(comm -23 <(sort -u "$WORK/sent") <(sort -u "$WORK/got") | wc -l)
  echo "$1: sent $sentc, stored $got, lost $lost, doubled $dup"
  [ "$lost" = 0 ] || echo "  lost: $(comm -23 <(sort -u "$WORK/sent") <(sort -u "$WORK/got") | sed 's/^05550*//' | tr '\n' ' ')"
  [ "$dup" = 0 ] || fail "$1: $dup calls doubled"
  sort -c "$WORK/got" 2>/dev/null || fail "$1: calls out of order"
  [ "$lost" -le "$4" ] || fail "$1: $lost calls lost (at most $4 allowed)"
  [ "$sentc" -ge $(($3 - $2 + 1 - $4)) ] || fail "$1: only $sentc calls sent"
}

sim_start
app_start
ready || fail "the program ended at start"

# --- 1. Keys during a stream, then SIGKILL at random moments -----------------------------
calls 1 150
for k in Down Down PgDn Up Home End Tab Escape Enter Escape; do keys "$k"; sleep 0.05; done
close_boxes
settle 150 30 || fail "keys: the stream did not arrive"
keys Escape
check "keys during a stream" 1 150 0
calls 151 450
KILLS=0
for ((k = 0; k < 6; k++)); do
  sleep "0.$((RANDOM % 4))$((RANDOM % 10))"
  kill -KILL "$(app_pid)" 2>/dev/null && KILLS=$((KILLS + 1))
  app_start
  ready || fail "the program ended after a kill"
done
settle 450 60 || true
check "SIGKILL at random moments ($KILLS kills)" 151 450 $((17 * KILLS))

# --- 2. SIGKILL injected at DIREZAR.LOG's write, sync, truncation, claim and removal ----
# The import claims the log by renaming it, then removes the claimed copy.
N=450
if [ "$HAVE_STRACE" = 1 ]; then
  POINTS=0
  for point in "$RUN/DIREZAR.LOG:pwrite64:3" "$RUN/DIREZAR.LOG:fsync:2" \
    "$RUN/DIREZAR.LOG:ftruncate:1" "DIREZAR.LOG:rename,renameat,renameat2:2" \
    ".DIREZAR.LOG.direzar-importing:unlink,unlinkat:1"; do
    IFS=: read -r path sys when <<<"$point"
    app_start strace -f -o /dev/null -P "$path" -e trace="$sys" -e inject="$sys":signal=KILL:when="$when"
    ready
    calls $((N + 1)) $((N + 20))
    N=$((N + 20))
    POINTS=$((POINTS + 1))
    for ((i = 0; i < 200; i++)); do alive || break; sleep 0.05; done
  done
  app_start
  ready || fail "the program ended after the injected kills"
  settle $N 30 || true
  check "SIGKILL at DIREZAR.LOG's write, fsync, ftruncate, rename, unlink" 451 $N $((17 * POINTS))
else
  echo "strace missing: kills at DIREZAR.LOG's write, sync and truncation skipped"
fi

# --- 3. The cable pulled: the simulator ends mid-stream, a new one comes -----------------
FROM=$((N + 1))
calls $((N + 1)) $((N + 100))
N=$((N + 100))
for ((i = 0; i < 100; i++)); do [ "$(sent | wc -l)" -ge $((FROM + 20)) ] && break; sleep 0.02; done
kill -TERM "$SIM_PID"
wait "$SIM_PID" 2>/dev/null
exec 3>&-
UNSENT=$((N - $(sent | tail -n 1 | sed 's/^0555//; s/^0*//')))
sim_start
calls $((N - UNSENT + 1)) $((N + 50))
N=$((N + 50))
settle $N 40 || true
check "cable pulled and plugged in again" "$FROM" $N 0

# --- 4. Bursts while the configuration screen and the quit menu are open -----------------
for window in "K:Konfiguration:Enter" "q:Quit - Menü:Escape"; do
  IFS=: read -r key title close <<<"$window"
  keys "$key"
  wait_for "$title" 10
  calls $((N + 1)) $((N + 120))
  for ((i = 0; i < 100; i++)); do [ "$(sent | tail -n 1)" = "$(printf '0555%06d' $((N + 120)))" ] && break; sleep 0.05; done
  screen_text | grep -qF "$title" || fail "the window $title did not stay open"
  keys "$close"
  settle $((N + 120)) 30 || true
  check "burst while $title is open" $((N + 1)) $((N + 120)) 0
  N=$((N + 120))
done

# --- 5. The disk fills up during reception; killed then; room again -----------------
# While DIREZAR.LOG cannot be written the calls must wait on the line, not in
# memory: a kill then loses no more than the ring.
FROM=$((N + 1))
FULL=
if [ -n "$MOUNTED" ]; then
  dd if=/dev/zero of="$RUN/FILLER" bs=4k >/dev/null 2>&1
  FULL="disk full (tmpfs)"
elif [ "$HAVE_STRACE" = 1 ]; then
  app_start strace -f -o /dev/null -P "$RUN/DIREZAR.LOG" -e trace=pwrite64 \
    -e inject=pwrite64:error=ENOSPC:when=1+
  ready || fail "the program ended under strace"
  FULL="disk full (ENOSPC injected)"
else
  echo "no tmpfs and no strace: the full disk is skipped"
fi
if [ -n "$FULL" ]; then
  calls $((N + 1)) $((N + 60))
  N=$((N + 60))
  wait_for "DOS - Fehler" 10
  for ((i = 0; i < 100; i++)); do [ "$(sent | tail -n 1)" = "$(printf '0555%06d' "$N")" ] && break; sleep 0.05; done
  keys x
  sleep 0.5
  kill -KILL "$(app_pid)"
  rm -f "$RUN/FILLER"
  app_start
  ready || fail "the program ended after the full disk"
  settle $N 30 || true
  check "$FULL, killed, then room again" "$FROM" $N 17
fi
# --- 6. Quit while lines are in the ring: the complete ones are taken ---------------------
FROM=$((N + 1))
calls $((N + 1)) $((N + 200))
N=$((N + 200))
settle $((FROM + 30)) 20 || fail "quit: the stream did not start"
keys q
wait_for "Quit - Menü" 10
keys q
for ((i = 0; i < 200; i++)); do alive || break; sleep 0.05; done
alive && fail "quit: the program did not end"
app_start
ready || fail "the program ended after the quit"
settle $N 40 || true
# The line the PBX is in the middle of when the port closes is cut: its
# head goes with the program, its tail comes at the next start as noise.
check "quit during a stream, started again" "$FROM" $N 1

# --- 7. A fetch from the PBX's memory killed half-way: all or nothing ---------------------
# The calls so far are counted: the fetch starts from an empty charge file,
# away from the store's limit.
kill -KILL "$(app_pid)"
: >"$RUN/VELANOX.GEB"
kit_count() { { numbers "$RUN/VELANOX.GEB"; numbers "$RUN/DIREZAR.LOG"; } | grep -c '^0899'; }
sim "kit records 300" "kit late 10" "wait 60000"
kit_fetch() {
  APP_KIT=/KIT app_start
  wait_for "Gebührensumme" 10
  keys i
  wait_for "[G] - Gebührendaten holen"
  keys g
  wait_for "Daten gelöscht werden [J/N] ?"
  keys n
}
kit_fetch
sleep 0.5
kill -KILL "$(app_pid)"
app_start
ready || fail "the program ended after the killed fetch"
got=$(kit_count)
[ "$got" = 0 ] || [ "$got" = 300 ] || fail "a killed fetch left $got of 300 records"
echo "fetch killed half-way: $got of 300 records stored"
if [ "$got" = 0 ]; then
  kit_fetch
  for ((i = 0; i < 300 && $(kit_count) < 300; i++)); do sleep 0.1; done
fi
[ "$(kit_count)" = 300 ] || fail "the fetch after the kill stored $(kit_count) of 300 records"
[ -z "$({ numbers "$RUN/VELANOX.GEB"; numbers "$RUN/DIREZAR.LOG"; } | grep '^0899' | sort | uniq -d)" ] ||
  fail "a fetched record is there twice"
echo "fetch after the kill: 300 records, each once"
screen_text | sed -n 1p | grep -q "^╔═" || fail "the frame was overwritten"
echo "PASS: hostile_line"
