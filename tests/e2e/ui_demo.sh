#!/usr/bin/env bash
# Drives ui_demo on a real terminal (tmux): window frames and titles, colours,
# keys and mouse reports as tmux sends them, the too-small notice on resize,
# no CPU use while waiting for a key, and a clean end with the terminal given
# back (alternate screen, mouse modes and autowrap as before).
set -u
BUILD=${1:?usage: ui_demo.sh BUILD_DIR}
BIN=$(cd "$BUILD" && pwd)/ui_demo

if ! command -v tmux >/dev/null 2>&1; then
  echo "skipped: tmux is not installed"
  exit 0
fi
[ -x "$BIN" ] || { echo "FAIL: $BIN missing"; exit 1; }

SOCK="uidemo_$$_${RANDOM}"
TM=(tmux -L "$SOCK" -f /dev/null)
WORK=$(mktemp -d)
cleanup() {
  tmux -L "$SOCK" -f /dev/null kill-server >/dev/null 2>&1
  tmux -L "${SOCK}_2" -f /dev/null kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The pid of the child of $1 whose command is $2. Processes come and go while
# /proc is read, so each one is read on its own and a vanished one skipped.
child_pid() {
  local f stat rest
  for f in /proc/[0-9]*/stat; do
    stat=$(cat "$f" 2>/dev/null) || continue
    rest=${stat#*") "}
    [[ "$stat" == *"($2) "* ]] || continue
    set -- "$1" "$2" $rest
    [ "$4" = "$1" ] || { set -- "$1" "$2"; continue; }
    echo "${stat%% *}"
    return 0
  done
  return 1
}

screen() { "${TM[@]}" capture-pane -p -t demo; }
screen_attrs() { "${TM[@]}" capture-pane -p -e -t demo; }
pane_flag() { "${TM[@]}" display -p -t demo "#{$1}"; }

# Waits up to $2 (default 5) seconds until the screen contains the fixed string $1.
wait_for() {
  local i
  for ((i = 0; i < ${2:-5} * 20; i++)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  return 1
}
# Waits up to 5 s until the screen no longer contains $1.
wait_gone() {
  local i
  for ((i = 0; i < 100; i++)); do
    screen | grep -qF -- "$1" || return 0
    sleep 0.05
  done
  return 1
}
expect_screen() { wait_for "$1" "${3:-5}" || { fail "$2: '$1' not on screen"; screen; }; }

# A few files for the file selection.
touch "$WORK/VELANOX.GEB" "$WORK/DIREZAR.LOG" "$WORK/notiz.txt"

"${TM[@]}" new-session -d -s demo -x 80 -y 25 \
  "cd '$WORK' && '$BIN'; echo \"EXIT=\$?\"; sleep 600"

expect_screen "Demo - Menü" "menu" 20
expect_screen "╡ Demo - Menü ╞" "menu title in the frame"
[ "$(pane_flag alternate_on)" = 1 ] || fail "alternate screen not entered"
[ "$(pane_flag mouse_sgr_flag)" = 1 ] || fail "SGR mouse reports not enabled"
[ "$(pane_flag mouse_all_flag)" = 1 ] || fail "pointer movement reports not enabled"

# --- Idle: no CPU while waiting for a key --------------------------------------
shell_pid=$(pane_flag pane_pid)
demo_pid=$(child_pid "$shell_pid" ui_demo)
if [ -n "$demo_pid" ] && [ -r "/proc/$demo_pid/stat" ]; then
  ticks() { awk '{ print $14 + $15 }' "/proc/$demo_pid/stat"; }
  before=$(ticks)
  sleep 2
  after=$(ticks)
  used=$((after - before))
  echo "idle: $used clock ticks in 2 s"
  [ "$used" -le 3 ] || fail "ui_demo used $used clock ticks in 2 s of waiting"
else
  fail "ui_demo process not found"
fi

# --- The three window styles ------------------------------------------------------
for style in Plain:P Grow:G Dissolve:D; do
  name=${style%%:*}
  key=${style##*:}
  "${TM[@]}" send-keys -t demo "$key"
  expect_screen "╡ Fenster $name ╞" "window $name"
  shot=$(screen)
  for glyph in ╔ ═ ╗ ║ ╚ ╝; do
    grep -qF "$glyph" <<<"$shot" || fail "window $name: frame glyph $glyph missing"
  done
  # The frame line, whole: corners around the title.
  grep -qE "╔═+╡ Fenster $name ╞═+╗" <<<"$shot" || fail "window $name: top border"
  grep -qE "╚═+╝" <<<"$shot" || fail "window $name: bottom border"
  # White on cyan (DOS 3 is ANSI 6: red and blue swap places), and the
  # shadow dark grey on black.
  attrs=$(screen_attrs)
  grep -F "Fenster $name" <<<"$attrs" | grep -qF $'\e[46m' || fail "window $name: not on cyan"
  grep -F "Fenster $name" <<<"$attrs" | grep -qF $'\e[97m' || fail "window $name: text not white"
  grep -qE $'\e\\[90m\e\\[40m|\e\\[40m\e\\[90m|\e\\[90;40m' <<<"$attrs" || fail "window $name: no shadow"
  "${TM[@]}" send-keys -t demo Space
  wait_gone "Fenster $name ╞" || fail "window $name did not close"
done

# --- Keys and mouse as the terminal sends them ---------------------------------
"${TM[@]}" send-keys -t demo T
expect_screen "╡ Tastentest ╞" "key test"
check_key() {  # tmux key name, expected "Taste: XXXX  Umschalt: YY"
  "${TM[@]}" send-keys -t demo "$1"
  wait_for "$2" || fail "key $1: expected '$2', screen shows '$(screen | grep -o 'Taste: .*Umschalt: ..' )'"
}
check_key F1 "Taste: 013B  Umschalt: 00"
check_key F2 "Taste: 013C  Umschalt: 00"
check_key F3 "Taste: 013D  Umschalt: 00"
check_key S-F1 "Taste: 0154  Umschalt: 02"
check_key Up "Taste: 0148  Umschalt: 00"
check_key Down "Taste: 0150  Umschalt: 00"
check_key Left "Taste: 014B  Umschalt: 00"
check_key Right "Taste: 014D  Umschalt: 00"
check_key C-Left "Taste: 0173  Umschalt: 04"
check_key C-Right "Taste: 0174  Umschalt: 04"
check_key Home "Taste: 0147  Umschalt: 00"
check_key End "Taste: 014F  Umschalt: 00"
check_key PPage "Taste: 0149  Umschalt: 00"
check_key NPage "Taste: 0151  Umschalt: 00"
check_key IC "Taste: 0152  Umschalt: 00"
check_key S-IC "Taste: 0152  Umschalt: 02"
check_key DC "Taste: 0153  Umschalt: 00"
check_key C-DC "Taste: 0106  Umschalt: 04"
check_key BSpace "Taste: 0008  Umschalt: 00"
check_key Enter "Taste: 000D  Umschalt: 00"
check_key Tab "Taste: 0009  Umschalt: 00"
check_key C-c "Taste: 0003  Umschalt: 00"
check_key C-d "Taste: 0004  Umschalt: 00"
check_key C-e "Taste: 0005  Umschalt: 00"
check_key C-v "Taste: 0016  Umschalt: 00"
check_key C-z "Taste: 001A  Umschalt: 00"
check_key ä "Taste: 0084  Umschalt: 00"
check_key Ü "Taste: 009A  Umschalt: 00"
check_key ß "Taste: 00E1  Umschalt: 00"
check_key x "Taste: 0078  Umschalt: 00"
# A lone Esc arrives as Esc after the short wait.
check_key Escape "Taste: 001B  Umschalt: 00"
check_key 7 "Taste: 0037  Umschalt: 00"
# Mouse reports, injected as the terminal would send them (SGR form).
mouse() {  # raw report, expected text
  "${TM[@]}" send-keys -t demo -l "$1"
  wait_for "$2" || fail "mouse report: expected '$2', screen shows '$(screen | grep -o 'Maus: .*Umschalt: ..')'"
}
mouse $'\e[<0;10;5M' "Maus: links 10,5  Umschalt: 00"
mouse $'\e[<2;30;12M' "Maus: rechts 30,12  Umschalt: 00"
mouse $'\e[<6;31;12M' "Maus: rechts 31,12  Umschalt: 02"
mouse $'\e[<18;32;12M' "Maus: rechts 32,12  Umschalt: 04"
mouse $'\e[<1;40;20M' "Maus: mitte 40,20  Umschalt: 00"
# The older X10 form: button, column and row as bytes plus 32.
mouse $'\e[M\x22*%' "Maus: rechts 10,5  Umschalt: 00"
# An unknown sequence is dropped whole: no stray keys.
"${TM[@]}" send-keys -t demo -l $'\e[99;99~'
check_key q "Taste: 0071  Umschalt: 00"
"${TM[@]}" send-keys -t demo Escape
sleep 0.1
"${TM[@]}" send-keys -t demo Escape
wait_gone "╡ Tastentest ╞" || fail "key test did not end on Esc Esc"

# A left click on a menu entry chooses it.
mouse_click_entry() {
  "${TM[@]}" send-keys -t demo -l $'\e[<0;30;13M'
  expect_screen "╡ Tastentest ╞" "left click on the key test entry"
  "${TM[@]}" send-keys -t demo Escape
  sleep 0.1
  "${TM[@]}" send-keys -t demo Escape
  wait_gone "╡ Tastentest ╞" || fail "key test did not end on Esc Esc (after the click)"
}
mouse_click_entry

# --- The dialogs ------------------------------------------------------------------
"${TM[@]}" send-keys -t demo F
expect_screen "╡ Fehler - Hinweis ╞" "error hint"
expect_screen "[4] File nicht gefunden." "error hint text"
# Yellow on red: DOS 4 is ANSI 1.
screen_attrs | grep -F "Fehler - Hinweis" | grep -qF $'\e[41m' || fail "error hint: not on red"
screen_attrs | grep -F "File nicht gefunden" | grep -qF $'\e[93m' || fail "error hint: text not yellow"
"${TM[@]}" send-keys -t demo Space
wait_gone "Fehler - Hinweis" || fail "error hint did not close"

"${TM[@]}" send-keys -t demo A
expect_screen "Abfrage" "query box"
"${TM[@]}" send-keys -t demo J
expect_screen "╡ Antwort ╞" "answer window"
expect_screen "Ja" "answer"
"${TM[@]}" send-keys -t demo Space
wait_gone "╡ Antwort ╞" || fail "answer window did not close"

"${TM[@]}" send-keys -t demo E
expect_screen "╡ Eingabefenster ╞" "input window"
"${TM[@]}" send-keys -t demo -l "Grüße"
"${TM[@]}" send-keys -t demo Enter
expect_screen "Eingegeben: >Grüße<" "input result"
"${TM[@]}" send-keys -t demo Space
wait_gone "Eingegeben" || fail "input result did not close"

"${TM[@]}" send-keys -t demo S
expect_screen "File-Auswahl" "file selection"
"${TM[@]}" send-keys -t demo Escape
expect_screen "Abgebrochen" "file selection cancelled"
"${TM[@]}" send-keys -t demo Space
wait_gone "Abgebrochen" || fail "file selection result did not close"

# --- Resize: a notice while too small, the full screen again after -------------
"${TM[@]}" resize-window -t demo -x 60 -y 20
expect_screen "Terminal zu klein: mindestens 80x25" "too-small notice"
"${TM[@]}" resize-window -t demo -x 80 -y 25
expect_screen "╡ Demo - Menü ╞" "menu after enlarging"
grep -qF "Oberflächen-Demo" <<<"$(screen)" || fail "main frame not repainted after enlarging"

# --- Quit: exit code 0, terminal given back -------------------------------------
"${TM[@]}" send-keys -t demo q
wait_for "EXIT=" || fail "ui_demo did not end"
shot=$(screen)
grep -qF "EXIT=0" <<<"$shot" || fail "exit code: $(grep -o 'EXIT=[0-9]*' <<<"$shot")"
grep -qF "╔" <<<"$shot" && fail "frame glyphs left on the normal screen"
[ "$(pane_flag alternate_on)" = 0 ] || fail "alternate screen not left"
[ "$(pane_flag mouse_any_flag)" = 0 ] || fail "mouse reports still on"
[ "$(pane_flag mouse_sgr_flag)" = 0 ] || fail "SGR mouse mode still on"
[ "$(pane_flag wrap_flag)" = 1 ] || fail "autowrap not restored"
[ "$(pane_flag cursor_flag)" = 1 ] || fail "cursor not shown again"

# --- SIGTERM restores the terminal too ---------------------------------------------
"${TM[@]}" kill-server >/dev/null 2>&1
TM=(tmux -L "${SOCK}_2" -f /dev/null)  # a server of its own: the old one may still be going
"${TM[@]}" new-session -d -s demo -x 80 -y 25 \
  "cd '$WORK' && '$BIN'; echo \"EXIT=\$?\"; sleep 600"
expect_screen "Demo - Menü" "menu (second run)" 20
shell_pid=$(pane_flag pane_pid)
demo_pid=$(child_pid "$shell_pid" ui_demo)
if [ -n "$demo_pid" ]; then
  kill -TERM "$demo_pid"
  wait_for "EXIT=" || fail "ui_demo did not end on SIGTERM"
  grep -qF "EXIT=143" <<<"$(screen)" || fail "SIGTERM exit: $(screen | grep -o 'EXIT=[0-9]*')"
  [ "$(pane_flag alternate_on)" = 0 ] || fail "alternate screen not left after SIGTERM"
  [ "$(pane_flag mouse_any_flag)" = 0 ] || fail "mouse reports still on after SIGTERM"
else
  fail "ui_demo process not found (second run)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "ui_demo end-to-end: all checks passed"
