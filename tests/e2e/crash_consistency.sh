#!/usr/bin/env bash
# Crash consistency of the real direzar: SIGKILL at many points of a log
# import (at start-up and in the log poll), of a rewrite of the charge file
# (deleting marked records at quit) and of a settings save, then a new start.
# After it every record must be in the charge file exactly once and every
# file must be its old or its new version, with no temporary file left.
#
# Kill points: strace's injected SIGKILL at the n-th unlink, rename, fsync
# and ftruncate of a run (every n the undisturbed run reaches), kills during
# the recovery of an interrupted import, and SIGKILL at random moments inside
# the import and rewrite windows. Prints the counts; fails unless records
# lost, doubled, torn files and temporary files left are all 0.
#
#   bash tests/e2e/crash_consistency.sh BUILD_DIR
set -u

BUILD=${1:?usage: crash_consistency.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
for tool in tmux strace; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: crash consistency test skipped"
    exit 0
  fi
done
# strace needs ptrace; a container may forbid it.
if ! strace -f -o /dev/null true >/dev/null 2>&1; then
  echo "strace cannot trace here: crash consistency test skipped"
  exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs crash
START=$SECONDS
JOBS=14               # runs at once; most of a run is waiting (for the poll)
NEXT_RUN=0
end_all() {
  local s
  for s in startup poll rewrite settings; do tmux -L "${RUNS_BASE}_dry_$s" kill-server >/dev/null 2>&1; done
  RUNS=$NEXT_RUN
  end_runs
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/${RUNS_BASE}"_*
}
trap end_all EXIT
KILLED_SET=unlink,unlinkat,rename,renameat,renameat2,fsync,fdatasync,ftruncate
CONF="$WORK/tmux.conf"
echo "set -g remain-on-exit on" > "$CONF"
RESULTS="$WORK/results"
mkdir "$RESULTS"
SEEDS="$WORK/seeds"
mkdir "$SEEDS"

ids() { "$BUILD/record_ids" "$@"; }

# --- Starting and watching one program ------------------------------------------------
# Each run has a server of its own (SOCKET is local to the run's subshell).
launch() {  # DIR COMMAND...
  local dir=$1
  shift
  tmux -L "$SOCKET" kill-server >/dev/null 2>&1
  tmux -L "$SOCKET" -f "$CONF" new -d -s e2e -x 80 -y 25 "cd '$dir' && exec $*"
}
alive() { [ "$(tmux -L "$SOCKET" display -p -t e2e '#{pane_dead}' 2>/dev/null)" = 0 ]; }
pid_of() { tmux -L "$SOCKET" display -p -t e2e '#{pane_pid}' 2>/dev/null; }
stop() { tmux -L "$SOCKET" kill-server >/dev/null 2>&1; }
# Waits up to $2 seconds for the screen to show $1: 0 shown, 1 the program
# ended, 2 time-out.
shows() {
  local i
  for ((i = 0; i < $2 * 40; i++)); do
    screen_text | grep -qF -- "$1" && return 0
    ((i % 4 == 3)) && ! alive && return 1
    sleep 0.025
  done
  return 2
}
# Waits up to $2 seconds for the shell test $1 to hold or the program to end.
until_true() {
  local i
  for ((i = 0; i < $2 * 40; i++)); do
    eval "$1" && return 0
    ((i % 4 == 3)) && ! alive && return 1
    sleep 0.025
  done
  return 2
}
# Waits up to $1 seconds for the program to end.
ended() {
  local i
  for ((i = 0; i < $1 * 50; i++)); do
    alive || return 0
    sleep 0.02
  done
  return 1
}

# An import is done when neither the log, nor its claimed copy, nor the
# intent is left.
import_done() {
  [ ! -e "$1/DIREZAR.LOG" ] && [ ! -e "$1/.DIREZAR.LOG.direzar-importing" ] &&
    [ ! -e "$1/.direzar-import" ]
}
# The program's own files that must not outlive a start: temporary files,
# an intent and a claimed log.
leftovers() {
  (cd "$1" && ls -A | grep -cE '^\..+\.direzar-tmp-[A-Za-z0-9]{6}$|^\.direzar-import$|\.direzar-importing$')
}

# --- Working directories ----------------------------------------------------------------
TEMPLATE="$WORK/template"
mkdir "$TEMPLATE"
(cd "$TEMPLATE" && "$BUILD/make_sample_data" >/dev/null && rm -f VELANOX.GEB) ||
  fail "make_sample_data failed"
ids make "$WORK/charge500" 1 500
ids make "$WORK/log5000" 501 5000
ids make "$WORK/log200000" 501 200000
ids make "$WORK/charge1100" 1 1100
head -c 2714 "$TEMPLATE/DIREZAR.DAT" > "$WORK/short.dat"

fresh() {  # DIR CHARGE [DAT]
  mkdir -p "$1"
  cp "$TEMPLATE/DIREZAR.KWZ" "$TEMPLATE/DIREZAR.KW2" "$1/"
  cp "${3:-$TEMPLATE/DIREZAR.DAT}" "$1/DIREZAR.DAT"
  cp "$2" "$1/VELANOX.GEB"
}

# --- The scenarios ---------------------------------------------------------------------------
# Each drives one program run in DIR with the command prefix PREFIX (strace
# or nothing) up to the point where the work under test is over, or the
# program was killed. A random kill ("random" as PREFIX) waits for the work
# to begin and kills after a random pause of up to $RANDOM_MS ms.
random_kill() {  # DIR TRIGGER MAX_MS
  local deadline=$((SECONDS + 20)) i=0
  until eval "$2"; do
    ((++i % 100 == 0)) && ! { alive && ((SECONDS < deadline)); } && return
    sleep 0.002
  done
  sleep "$(printf '0.%03d' $((RANDOM % $3)))"
  kill -9 "$(pid_of)" 2>/dev/null
}

run_startup() {  # DIR PREFIX LOG
  cp "$3" "$1/DIREZAR.LOG"
  if [ "$2" = random ]; then
    launch "$1" "'$BUILD/direzar'"
    random_kill "$1" "[ -e '$1/.direzar-import' ]" 60
  else
    launch "$1" "$2 '$BUILD/direzar'"
  fi
  until_true "import_done '$1' && screen_text | grep -qE 'Lese Einträge aus|\[23\]'" 20
}

run_poll() {  # DIR PREFIX LOG
  if [ "$2" = random ]; then launch "$1" "'$BUILD/direzar'"; else launch "$1" "$2 '$BUILD/direzar'"; fi
  shows "Gebührensumme" 15 || return
  cp "$3" "$1/../drop.$$" && mv "$1/../drop.$$" "$1/DIREZAR.LOG"
  # The poll looks every 10 seconds.
  if [ "$2" = random ]; then
    random_kill "$1" "[ -e '$1/.DIREZAR.LOG.direzar-importing' ]" 60
  fi
  until_true "import_done '$1' && screen_text | grep -qE 'Lese Einträge aus|\[23\]'" 25
}

run_rewrite() {  # DIR PREFIX
  if [ "$2" = random ]; then launch "$1" "'$BUILD/direzar'"; else launch "$1" "$2 '$BUILD/direzar'"; fi
  shows "Gebührensumme" 15 || return
  # Space shows the record cursor and marks the last record; Ins marks the
  # ones above it.
  keys Space
  shows "►" 5 || return
  keys Space
  shows "■" 5 || return
  keys Up IC IC IC
  sleep 0.2
  keys q
  shows "Löschen [J/N]" 5 || return
  keys j
  if [ "$2" = random ]; then
    random_kill "$1" "true" 25
    return
  fi
  shows "Quit - Menü" 10 || return
  keys q
  ended 10
}

run_settings() {  # DIR PREFIX
  if [ "$2" = random ]; then launch "$1" "'$BUILD/direzar'"; else launch "$1" "$2 '$BUILD/direzar'"; fi
  shows "Gebührensumme" 15 || return
  keys q
  shows "Quit - Menü" 5 || return
  keys q
  shows "Speichern (J/N)" 5 || return
  keys j
  if [ "$2" = random ]; then
    random_kill "$1" "true" 10
    return
  fi
  ended 10
}

# The start after the kill: plain direzar, up to the end of its start-up.
restart() {  # DIR SCENARIO
  launch "$1" "'$BUILD/direzar'"
  case $2 in
    startup | poll) until_true "import_done '$1' && screen_text | grep -qF '[23]'" 25 ;;
    *) shows "Gebührensumme" 15 ;;
  esac
  local rc=$?
  stop
  return $rc
}

# Checks the files after the restart; writes "killed lost doubled torn left"
# to the result file.
verify() {  # DIR SCENARIO LOGCOUNT KILLED
  local dir=$1 lost=0 doubled=0 torn=0 out
  case $2 in
    startup | poll)
      out=$(ids check "$dir/VELANOX.GEB" 1 $((500 + $3)))
      set -- $out
      lost=$4 doubled=$6
      [ "${8}${10}" = 00 ] || torn=1
      ;;
    rewrite)
      cmp -s "$dir/VELANOX.GEB" "$WORK/charge1100" || cmp -s "$dir/VELANOX.GEB" "$WORK/rewrite.new" ||
        torn=1
      ;;
    settings)
      cmp -s "$dir/DIREZAR.DAT" "$WORK/short.dat" || cmp -s "$dir/DIREZAR.DAT" "$WORK/settings.new" ||
        torn=1
      ;;
  esac
  echo "$KILLED $lost $doubled $torn $(leftovers "$dir") $dir $((SECONDS - RUN_START))s" \
    > "$RESULTS/$(basename "$(dirname "$dir")")"
}

# One kill run: fresh files, the run under PREFIX, optionally a second run
# killed during the recovery (PREFIX2), the restart and the check.
kill_run() {  # SCENARIO PREFIX [PREFIX2]
  NEXT_RUN=$((NEXT_RUN + 1))
  while (($(jobs -rp | wc -l) >= JOBS)); do wait -n; done
  (
    local scenario=$1 prefix=$2 dir="$WORK/run$NEXT_RUN/w" trace="$WORK/run$NEXT_RUN/trace"
    SOCKET="${RUNS_BASE}_$NEXT_RUN"
    RUN_START=$SECONDS
    case $scenario in
      startup | poll) fresh "$dir" "$WORK/charge500" ;;
      rewrite) fresh "$dir" "$WORK/charge1100" ;;
      settings) fresh "$dir" "$WORK/charge500" "$WORK/short.dat" ;;
    esac
    local log=$WORK/log5000 count=5000
    if [ "$prefix" = random ]; then log=$WORK/log200000 count=200000; fi
    [ "$prefix" = random ] || prefix="${prefix/TRACE/$trace}"
    KILLED=0
    "run_$scenario" "$dir" "$prefix" "$log"
    if [ "$prefix" = random ]; then
      alive || KILLED=1
    else
      grep -q "killed by SIGKILL" "$trace" 2>/dev/null && KILLED=1
    fi
    stop
    if [ $# -ge 3 ]; then
      # Killed again while the next start finishes the interrupted import.
      launch "$dir" "${3/TRACE/$trace.2} '$BUILD/direzar'"
      until_true "import_done '$dir' && screen_text | grep -qF '[23]'" 20
      grep -q "killed by SIGKILL" "$trace.2" 2>/dev/null || KILLED=0
      stop
    fi
    restart "$dir" "$scenario" || echo "restart of $dir did not finish: $(screen_text | head -3)" >&2
    verify "$dir" "$scenario" "$count"
  ) &
}

strace_kill() {  # SYSCALL N
  echo "strace -f -o TRACE -e trace=$KILLED_SET -e inject=$1:signal=KILL:when=$2"
}

# --- Undisturbed runs: the new versions and the kill points ----------------------------
# Counts the calls of each killed system call in a trace: "name count" lines.
calls_of() { grep -oE '^[0-9]+ +[a-z0-9_]+\(' "$1" | awk '{sub(/\(/, "", $2); print $2}' | sort | uniq -c; }

DRY_PIDS=()
for scenario in startup poll rewrite settings; do
  (
    SOCKET="${RUNS_BASE}_dry_$scenario"
    dir="$WORK/dry_$scenario/w"
    case $scenario in
      startup | poll) fresh "$dir" "$WORK/charge500" ;;
      rewrite) fresh "$dir" "$WORK/charge1100" ;;
      settings) fresh "$dir" "$WORK/charge500" "$WORK/short.dat" ;;
    esac
    "run_$scenario" "$dir" "strace -f -o $WORK/dry_$scenario/trace -e trace=$KILLED_SET" \
      "$WORK/log5000"
    stop
    calls_of "$WORK/dry_$scenario/trace" > "$SEEDS/$scenario"
    case $scenario in
      startup | poll)
        ids check "$dir/VELANOX.GEB" 1 5500 >/dev/null || echo "$scenario: the undisturbed import is wrong" >&2
        ;;
      rewrite) cp "$dir/VELANOX.GEB" "$WORK/rewrite.new" ;;
      settings) cp "$dir/DIREZAR.DAT" "$WORK/settings.new" ;;
    esac
  ) &
  DRY_PIDS+=($!)
done
# The poll comes 10 seconds after the start: the random kills in it need no
# undisturbed run and go meanwhile.
for ((i = 0; i < 5; i++)); do kill_run poll random; done
wait "${DRY_PIDS[@]}"
[ -s "$WORK/rewrite.new" ] && [ "$(stat -c %s "$WORK/rewrite.new")" -lt $((1100 * 46)) ] ||
  fail "the undisturbed rewrite deleted no record"
[ "$(stat -c %s "$WORK/settings.new" 2>/dev/null)" = 2715 ] || fail "the undisturbed save wrote no DIREZAR.DAT"
for scenario in startup poll rewrite settings; do
  [ -s "$SEEDS/$scenario" ] || fail "$scenario: no killed system call in the undisturbed run"
done

# --- The kill runs ---------------------------------------------------------------------------
# The poll runs take longest: they go first.
for scenario in poll startup rewrite settings; do
  while read -r count name; do
    for ((n = 1; n <= count; n++)); do kill_run "$scenario" "$(strace_kill "$name" "$n")"; done
  done < "$SEEDS/$scenario"
done
# The reported fault: 500 records, a log of 5,000, killed at the first unlink.
kill_run startup "strace -f -o TRACE -e trace=unlink,unlinkat -e inject=unlink,unlinkat:signal=KILL:when=1"
REPRO_RUN=$NEXT_RUN
# Killed with every record appended and the log not yet deleted, then
# killed again at each step of the recovery at the next start.
for second in ftruncate:1 fsync:1 fsync:2 unlink:1 unlink:2; do
  kill_run startup "$(strace_kill unlink 1)" "$(strace_kill "${second%:*}" "${second#*:}")"
done
for ((i = 0; i < 6; i++)); do
  kill_run startup random
  kill_run rewrite random
  kill_run settings random
done
wait

# --- Counts -------------------------------------------------------------------------------------
tried=0 killed=0 lost=0 doubled=0 torn=0 left=0 runs=0
while read -r k l d t f dir _; do
  runs=$((runs + 1)) killed=$((killed + k)) lost=$((lost + l)) doubled=$((doubled + d))
  torn=$((torn + t)) left=$((left + f))
  [ "$l$d$t$f" = 0000 ] || echo "bad result in $dir: lost $l doubled $d torn $t left $f"
done < <(cat "$RESULTS"/*)
echo "strace reproducer (unlink killed, restart):" \
  "$(ids check "$WORK/run$REPRO_RUN/w/VELANOX.GEB" 1 5500)"
echo "crash consistency: kill points tried $runs (killed $killed), records lost $lost," \
  "records doubled $doubled, torn files $torn, temporary files left $left ($((SECONDS - START)) s)"
[ "$runs" -eq "$NEXT_RUN" ] || fail "only $runs of $NEXT_RUN runs reported"
[ "$killed" -ge $((runs * 3 / 4)) ] || fail "too few runs were killed: $killed of $runs"
[ "$lost$doubled$torn$left" = 0000 ] || fail "crash consistency broken"
exit 0
