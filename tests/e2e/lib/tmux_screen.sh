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
