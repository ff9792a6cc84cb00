#!/usr/bin/env bash
# The real direzar on a terminal (tmux), driven the way users drive it: the
# first start on a 50-row terminal, marking with Shift and Ctrl clicks, context
# help by the pointer's row, text pasted into the input window, a terminal
# made too small and enlarged again, and SIGTERM while a dialog is open.
#
#   bash tests/e2e/direzar_input.sh BUILD_DIR
set -u

BUILD=${1:?usage: direzar_input.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: end-to-end test of direzar's input skipped"
  exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs direzar_input

# Waits until the screen has stayed the same for 0.2 s (windows open and close
# with animations).
settle() {
  local before now i
  before=$(screen_text)
  for ((i = 0; i < 50; i++)); do
    sleep 0.2
    now=$(screen_text)
    [ "$now" = "$before" ] && return 0
    before=$now
  done
}

# Starts direzar in the directory $1 on a terminal of 80 columns and $2 rows.
start() {
  next_server
  tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y "$2" \
    "cd '$1' && '$BUILD/direzar'; echo \$? > exit.code; sleep 600"
}

# The pid of the running direzar. Processes come and go while /proc is read,
# so each stat file is read on its own and a vanished one skipped.
direzar_pid() {
  local f stat
  for f in /proc/[0-9]*/stat; do
    stat=$(cat "$f" 2>/dev/null) || continue
    [[ "$stat" == *"(direzar) "* ]] || continue
    [ "$(readlink "/proc/${stat%% *}/cwd" 2>/dev/null)" = "$1" ] || continue
    echo "${stat%% *}"
    return 0
  done
  return 1
}

# The marks of the ten list rows of a 25-row screen: M marked (inverted), . not.
marks() {
  local line out=""
  while IFS= read -r line; do
    case "$line" in
      *$'\e[34m\e[43m '[GKVMA]*) out+=M ;;
      *) out+=. ;;
    esac
  done < <(screen_attrs | sed -n 7,16p)
  echo "$out"
}

# --- First start on a 50-row terminal: the introduction on one page each ----------
FIRST="$WORK/first"
mkdir "$FIRST"
start "$FIRST" 50
wait_for "Konfig-File DIREZAR.DAT" 10
keys Enter
wait_for "Erstaufruf - Hilfe"
# Page 1 holds the installation notes and the first hint together, inside the screen.
wait_for "INSTALLATION:"
screen_text | grep -qF "HINWEIS:" || fail "first start: page 1 is not shown whole"
bottom=$(screen_text | grep -n "╚═══════════════════════════════════════" | head -1 | cut -d: -f1)
[ -n "$bottom" ] && [ "$bottom" -le 49 ] || fail "first start: the help window does not fit"
keys Enter
wait_for "#81nn - für den Teilnehmer nn"
keys Enter
wait_gone "Erstaufruf - Hilfe"
[ -e "$FIRST/exit.code" ] && fail "first start: the program ended"
# The way on to the main screen: hints and the configuration screen, each closed by a key.
for ((n = 0; n < 6; n++)); do
  settle
  screen_text | grep -qF "Keine Einträge darstellbar..." && ! screen_text | grep -qF "╡ " && break
  keys Enter
done
wait_for "[offline] Geb."
# 50 rows: the list runs to row 41, the menu bar is row 48.
row 48 | grep -qF " Quit  │ Drucken.. │ KIT │" || fail "first start: not 50 rows"
row 42 | grep -qF "▼" || fail "first start: the list does not end on row 41"
[ -e "$FIRST/VELANOX.GEB" ] || fail "first start: VELANOX.GEB not created"
[ -e "$FIRST/exit.code" ] && fail "first start: the program ended"

# --- Marking with Shift and Ctrl clicks ------------------------------------------------
MAIN="$WORK/main"
mkdir "$MAIN"
(cd "$MAIN" && "$BUILD/make_sample_data" >/dev/null) || fail "make_sample_data failed"
start "$MAIN" 25
wait_for "Gebührensumme =" 10
# The mouse report (button, column, row) and the marks of the list rows after it.
while read -r button col r expected; do
  click "$button" "$col" "$r"
  for ((i = 0; i < 100; i++)); do [ "$(marks)" = "$expected" ] && break; sleep 0.05; done
  [ "$(marks)" = "$expected" ] || fail "click $button at $col,$r: marks $(marks), expected $expected"
done <<'EOF'
2 20 8 .M........
6 20 12 .MMMMM....
18 20 10 .MM.MM....
18 40 10 .MMMMM....
2 74 15 ........M.
2 75 11 ........M.
2 20 18 ........M.
2 20 15 ..........
EOF

# --- Context help: F1 with the pointer on a row ---------------------------------------
while read -r r title; do
  point 40 "$r"
  sleep 0.1
  keys F1
  wait_for "$title"
  keys Escape
  wait_gone "$title"
done <<'EOF'
2 Dies ist die Statuszeile
5 Diese Zeile ist die Kopfzeile
12 Dies sind die Datenzeilen mit den Einzelverbindungen
18 Diese Zeile ist die Summenzeile
20 Diese Zeile ist die Info-Zeile
23 Diese Zeile ist die Menüzeile
4 Allgemeine Hilfe
EOF

# --- Pasting into the input window: every character arrives ----------------------------
keys q
wait_for "Quit - Menü"
keys n
wait_for "Namen der anzulegenden Gebührendatei:"
pasted=""
for ((i = 10; i < 40; i++)); do pasted+="$i,"; done
tmux -L "$SOCKET" set-buffer -- "$pasted"
tmux -L "$SOCKET" paste-buffer -t e2e
keys End
# 90 characters: End shows the last 60, the view starting at character 31.
wait_for "║ ${pasted:30:60}  ║"
keys Home
wait_for "║ ${pasted:0:60}  ║"

# --- Too small, then enlarged again, with the input window open ------------------------
tmux -L "$SOCKET" resize-window -t e2e -x 70 -y 20
wait_for "Terminal zu klein"
tmux -L "$SOCKET" resize-window -t e2e -x 80 -y 25
wait_for "Namen der anzulegenden Gebührendatei:"
wait_for "║ ${pasted:0:60}  ║"
row 1 | grep -qF "╔════" || fail "the frame was not drawn again after enlarging"

# --- SIGTERM with the dialog open: the terminal is given back ---------------------------
[ "$(pane '#{alternate_on}')" = 1 ] || fail "alternate screen not in use"
pid=$(direzar_pid "$MAIN") || fail "direzar process not found"
kill -TERM "$pid"
wait_file "$MAIN/exit.code"
[ "$(cat "$MAIN/exit.code")" = 143 ] || fail "SIGTERM: exit code $(cat "$MAIN/exit.code")"
[ "$(pane '#{alternate_on}')" = 0 ] || fail "SIGTERM: alternate screen left on"
[ "$(pane '#{mouse_any_flag}#{mouse_button_flag}#{mouse_standard_flag}')" = 000 ] ||
  fail "SIGTERM: mouse reporting left on"
[ "$(pane '#{cursor_flag}')" = 1 ] || fail "SIGTERM: cursor left hidden"
[ "$(pane '#{wrap_flag}')" = 1 ] || fail "SIGTERM: autowrap left off"

echo "direzar input end-to-end: ok"
