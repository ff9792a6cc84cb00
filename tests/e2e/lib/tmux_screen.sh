# Helpers of the end-to-end tests that drive direzar in tmux. The sourcing
# script sets SOCKET (the tmux server, which may change between runs) and runs
# the program in a session named e2e.

screen_text() { tmux -L "$SOCKET" capture-pane -p -t e2e 2>/dev/null; }
screen_attrs() { tmux -L "$SOCKET" capture-pane -p -e -t e2e 2>/dev/null; }
pane() { tmux -L "$SOCKET" display -p -t e2e "$1"; }
row() { screen_text | sed -n "${1}p"; }
keys() { tmux -L "$SOCKET" send-keys -t e2e "$@"; }
# A mouse report in the SGR form: button (+4 Shift, +16 Ctrl), column, row;
# press and release.
click() { keys -l $'\e[<'"$1;$2;$3M"$'\e[<'"$1;$2;$3m"; }
# The pointer moved to column $1, row $2 with no button held.
point() { keys -l $'\e[<35;'"$1;$2M"; }

fail() {
  echo "FAIL: $*"
  echo "--- screen ---"
  screen_text
  exit 1
}

# Waits up to $2 seconds (default 5) until the screen shows the text $1.
wait_for() {
  local text=$1 limit=${2:-5} i
  for ((i = 0; i < limit * 20; i++)); do
    if screen_text | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  fail "not on screen within ${limit}s: $text"
}

# Waits until the screen no longer shows the text $1.
wait_gone() {
  local text=$1 limit=${2:-5} i
  for ((i = 0; i < limit * 20; i++)); do
    if ! screen_text | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
  done
  fail "still on screen after ${limit}s: $text"
}

# Waits until the file $1 exists and is not empty (the shell writes the exit
# code into it).
wait_file() {
  local i
  for ((i = 0; i < ${2:-5} * 20; i++)); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  fail "$1 did not appear"
}

# Sets up a test that starts the program more than once: WORK, a temporary
# directory, and SOCKET, the tmux server of the current run. Each run gets a
# server of its own (next_server): a new server on the socket of one just
# killed may find it still going away. Everything is removed on exit.
# $1 names the test in the socket and directory names.
begin_runs() {
  WORK=$(mktemp -d "/tmp/$1.XXXXXX")
  RUNS_BASE="$1_$$_${RANDOM}"
  RUNS=0
  SOCKET="${RUNS_BASE}_0"
  MOUNTS=()
  trap end_runs EXIT
}

end_runs() {
  local i m
  for ((i = 0; i <= RUNS; i++)); do tmux -L "${RUNS_BASE}_$i" kill-server >/dev/null 2>&1; done
  # Lazily: a program of the run may still be going away.
  for m in "${MOUNTS[@]}"; do umount -l "$m" 2>/dev/null; done
  rm -rf "$WORK"
}

# Mounts a tmpfs with the options $2 (size=...) on the directory $1, made
# when missing, for a disk that really fills up; end_runs unmounts it. False
# where no tmpfs can be mounted (not root).
mount_tmpfs() {
  mkdir -p "$1"
  mount -t tmpfs -o "$2" tmpfs "$1" 2>/dev/null || return 1
  MOUNTS+=("$1")
}

# Ends the current run's server and moves SOCKET on to a fresh one.
next_server() {
  tmux -L "$SOCKET" kill-server >/dev/null 2>&1
  RUNS=$((RUNS + 1))
  SOCKET="${RUNS_BASE}_$RUNS"
}

# Sets the printer port (byte 22) and the page length (byte 83) of
# $WORK/DIREZAR.DAT and keeps its byte sum at 0.
set_printer() {
  local port=$1 lines=$2 file="$WORK/DIREZAR.DAT"
  local old_port old_lines sum
  old_port=$(od -An -tu1 -j22 -N1 "$file" | tr -d ' ')
  old_lines=$(od -An -tu1 -j83 -N1 "$file" | tr -d ' ')
  sum=$(od -An -tu1 -j2714 -N1 "$file" | tr -d ' ')
  sum=$(((sum + old_port - port + old_lines - lines + 512) % 256))
  printf "\\x$(printf %02x "$port")" | dd of="$file" bs=1 seek=22 conv=notrunc 2>/dev/null
  printf "\\x$(printf %02x "$lines")" | dd of="$file" bs=1 seek=83 conv=notrunc 2>/dev/null
  printf "\\x$(printf %02x "$sum")" | dd of="$file" bs=1 seek=2714 conv=notrunc 2>/dev/null
}

# Starts direzar in $WORK on an 80x25 terminal of a fresh server, with the
# environment assignments $1 ahead of it; its exit code goes to
# $WORK/exit.code. Needs BUILD.
start_direzar_env() {
  next_server
  tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
    "cd '$WORK' && env $1 '$BUILD/direzar'; echo \$? > exit.code; sleep 600"
}

# Leaves direzar through the quit menu and checks its exit code 0.
quit_direzar() {
  keys q
  wait_for "Quit - Menü" 10
  keys q
  wait_file "$WORK/exit.code" 10
  [ "$(cat "$WORK/exit.code")" = 0 ] || fail "exit code $(cat "$WORK/exit.code")"
  rm -f "$WORK/exit.code"
}
