#!/usr/bin/env bash
# The real direzar in a tmux window that is resized while it runs: in the
# high-resolution mode of the sample configuration the screen takes 50, 43
# or 25 rows as the window allows and is drawn anew; only a window below
# 80x25 gets the notice.
#
#   bash tests/e2e/direzar_resize.sh BUILD_DIR
set -u

BUILD=${1:?usage: direzar_resize.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: end-to-end test of resizing skipped"
  exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs direzar_resize

(cd "$WORK" && "$BUILD/make_sample_data" >/dev/null) || fail "make_sample_data failed"

tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 50 \
  "cd '$WORK' && '$BUILD/direzar'; echo \$? > exit.code; sleep 600"

menu=" Quit  │ Drucken.. │ KIT │ Splitten.. │ Filtern.. │ Extras.. │ Konfig.. │  ?"

# Waits until the menu bar stands on row $1 and the frame closes below it.
menu_on_row() {
  local r=$1 i
  for ((i = 0; i < 100; i++)); do
    if row "$r" | grep -qF -- "$menu" && row $((r + 1)) | grep -q '^╚' &&
       row 2 | grep -qF "Gebührenauswertung für Velanox"; then
      return 0
    fi
    sleep 0.05
  done
  fail "menu bar not on row $r"
}

resize() { tmux -L "$SOCKET" resize-window -t e2e -x "$1" -y "$2"; }

wait_for "Gebührenauswertung für Velanox (Linux)" 10
menu_on_row 48
# The list fills 35 rows down to the rule above the sum (row 42).
row 42 | grep -qF "──────▼" || fail "rule below the list not on row 42"

resize 80 43
menu_on_row 41
resize 80 30
menu_on_row 23
screen_text | grep -qF "Terminal zu klein" && fail "a notice on a terminal of 30 rows"
resize 80 24
wait_for "Terminal zu klein: mindestens 80x25"
resize 80 60
menu_on_row 48
resize 79 50
wait_for "Terminal zu klein: mindestens 80x50"
resize 80 44
menu_on_row 41
row 35 | grep -qF "──────▼" || fail "rule below the list not on row 35"

# Still answering keys in its new mode: the memory information opens.
keys Enter
wait_for "Speicher"
echo "direzar resize e2e: ok"
