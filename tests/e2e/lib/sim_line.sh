# Helpers of the end-to-end tests that drive the PBX simulator line by line
# and watch the programs' files. The test sets BUILD and WORK, defines
# fail(), and keeps SIM_PID for its clean-up.

# Starts build/pbx_sim with its line linked as $1/COM1 and its commands read
# from the fifo $WORK/sim.in (written by sim, on descriptor 3); waits until
# the link is there.
start_sim() {
  rm -f "$WORK/sim.in"
  mkfifo "$WORK/sim.in"
  "$BUILD/pbx_sim" --link "$1/COM1" --scenario "$WORK/sim.in" >/dev/null 2>"$WORK/sim.err" &
  SIM_PID=$!
  exec 3>"$WORK/sim.in"
  local i
  for ((i = 0; i < 100; i++)); do [ -L "$1/COM1" ] && break; sleep 0.05; done
  [ -L "$1/COM1" ] || fail "the simulator made no COM1"
}

# Ends the simulator: its line goes away.
stop_sim() {
  exec 3>&-
  kill "$SIM_PID" 2>/dev/null
  wait "$SIM_PID" 2>/dev/null
  SIM_PID=
}

# Sends simulator commands, one an argument.
sim() { printf '%s\n' "$@" >&3; }

# Waits up to $3 seconds (5) until the file $1 has a line matching $2.
wait_line() {
  local i
  for ((i = 0; i < ${3:-5} * 20; i++)); do
    grep -qE -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "no line /$2/ in $(basename "$1") within ${3:-5}s"
}

# The whole 46-byte records of the file $1 (0 when it is missing).
records() { echo $(( $(stat -c %s "$1" 2>/dev/null || echo 0) / 46 )); }
