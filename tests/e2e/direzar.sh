#!/usr/bin/env bash
# The real direzar on a terminal: tmux runs it in a directory made by
# make_sample_data; the test reads the screen with capture-pane, scrolls,
# lets a log file be imported, marks records with the mouse and the keyboard,
# deletes them when quitting and checks the exit code and the files.
#
#   bash tests/e2e/direzar.sh BUILD_DIR
set -u

BUILD=${1:?usage: direzar.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: end-to-end test of direzar skipped"
  exit 0
fi

WORK=$(mktemp -d /tmp/direzar_e2e.XXXXXX)
SOCKET="direzar_e2e_$$"
cleanup() {
  tmux -L "$SOCKET" kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"

(cd "$WORK" && "$BUILD/make_sample_data" >/dev/null) || fail "make_sample_data failed"
cp "$WORK/DIREZAR.DAT" "$WORK/config.before"
start_size=$(stat -c %s "$WORK/VELANOX.GEB")

tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
  "cd '$WORK' && echo \$\$ > shell.pid && '$BUILD/direzar'; echo \$? > exit.code; sleep 600"

# --- The first screen ------------------------------------------------------------
wait_for "Gebührenauswertung für Velanox (Linux)   Version: 5.33 von RQ3VEX" 10
wait_for "Typ   Tln     Datum/Uhrzeit      Rufnummer/Name    Dauer/TE   Betrag   Prj"
wait_for "[TSR]  Geb."
row 16 | grep -qF " A │  Chef │  9. 3.26  18:00 │    [- Ausgleich -] │       3    0.36 DM  -- ■" ||
  fail "the last record is not on the last list row"
row 18 | grep -qE "Gebührensumme = +[0-9]+\.[0-9]{2} DM" || fail "no sum line"
row 23 | grep -qF " Quit  │ Drucken.. │ KIT │ Splitten.. │ Filtern.. │ Extras.. │ Konfig.. │  ?" ||
  fail "no menu bar"

# --- No CPU while waiting for a key -------------------------------------------------
shell_pid=$(cat "$WORK/shell.pid")
pid=$(pgrep -P "$shell_pid" direzar | head -1)
[ -n "$pid" ] || fail "direzar process not found"
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks)
sleep 2
after=$(ticks)
# 2 seconds idle: a spinning loop would use about 200 ticks.
[ $((after - before)) -le 5 ] || fail "direzar used $((after - before)) ticks of CPU while idle"

# --- Scrolling ----------------------------------------------------------------------
first_row=$(row 7)
keys PgUp
for ((i = 0; i < 100; i++)); do [ "$(row 7)" != "$first_row" ] && break; sleep 0.05; done
[ "$(row 7)" != "$first_row" ] || fail "PgUp did not scroll"
row 16 | grep -qF "■" && fail "the thumb did not leave the last row"
keys End
wait_for " A │  Chef │  9. 3.26  18:00 │    [- Ausgleich -] │       3    0.36 DM  -- ■"

# --- A log file left by another program is imported within 10 seconds --------------
(cd "$WORK" && "$BUILD/make_sample_data" --log 2 >/dev/null) || fail "make_sample_data --log failed"
for ((i = 0; i < 300; i++)); do [ -e "$WORK/DIREZAR.LOG" ] || break; sleep 0.05; done
[ -e "$WORK/DIREZAR.LOG" ] && fail "the log file was not imported within 15 seconds"
# The import may show its window for a moment; then the list ends with the new calls.
wait_for "Gebührensumme =" 10
wait_gone "Neue Daten" 10
[ "$(stat -c %s "$WORK/VELANOX.GEB")" -eq $((start_size + 2 * 46)) ] || fail "log not appended"
row 16 | grep -qF " 13. 3.26   8:12" || fail "the imported calls are not at the end of the list"

# --- Marking: a right click on row 10, then Ins at the keyboard cursor ---------------
click 2 20 10
sleep 0.2
keys Space            # shows the cursor on the last row of the page
wait_for "►"
keys IC               # Ins: marks the record at the cursor, keeps the other mark
sleep 0.2

# --- Quit: delete the two marked records, then leave -----------------------------------
keys q
wait_for "Einige Datensätze sind markiert. Löschen [J/N] ?"
keys j
wait_for "Quit - Menü" 10
wait_for "[Q] - Programm verlassen"
keys q
for ((i = 0; i < 100; i++)); do [ -e "$WORK/exit.code" ] && break; sleep 0.05; done
[ -e "$WORK/exit.code" ] || fail "direzar did not end after Q"
[ "$(cat "$WORK/exit.code")" = "0" ] || fail "exit code $(cat "$WORK/exit.code")"

[ "$(stat -c %s "$WORK/VELANOX.GEB")" -eq "$start_size" ] ||
  fail "expected $start_size bytes after deleting two records, got $(stat -c %s "$WORK/VELANOX.GEB")"
cmp -s "$WORK/DIREZAR.DAT" "$WORK/config.before" || fail "DIREZAR.DAT changed without a question"
tmux -L "$SOCKET" kill-server >/dev/null 2>&1

# --- First start in an empty directory: defaults, help, save question at the end ---
FIRST="$WORK/first"
mkdir "$FIRST"
tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
  "cd '$FIRST' && '$BUILD/direzar'; echo \$? > exit.code; sleep 600"
wait_for "Konfig-File DIREZAR.DAT" 10
wait_for "Datei nicht gefunden!"
keys Enter
wait_for "Erstaufruf - Hilfe"
wait_for "INSTALLATION:"
# The introduction comes in parts on a 25-row terminal; Enter leads through it,
# past the hint about the missing directory, to the configuration screen.
for ((n = 0; n < 12; n++)); do
  screen_text | grep -qF "Bitte Einstellungen ändern." && break
  before=$(screen_text)
  keys Enter
  for ((i = 0; i < 100; i++)); do [ "$(screen_text)" != "$before" ] && break; sleep 0.05; done
done
wait_for "Konfiguration"
keys Enter
wait_for "[offline] Geb."
wait_for "Keine Einträge darstellbar..."
keys q
wait_for "Quit - Menü"
keys q
wait_for "Konfiguration/Projekt geändert. Speichern (J/N) ?"
keys j
for ((i = 0; i < 100; i++)); do [ -e "$FIRST/exit.code" ] && break; sleep 0.05; done
[ "$(cat "$FIRST/exit.code" 2>/dev/null)" = "0" ] || fail "first start: exit code $(cat "$FIRST/exit.code" 2>/dev/null)"
[ "$(stat -c %s "$FIRST/DIREZAR.DAT")" -eq 2715 ] || fail "first start: DIREZAR.DAT not written"
sum=$(od -An -v -tu1 "$FIRST/DIREZAR.DAT" | tr -s ' ' '\n' | awk '{s += $1} END {print s % 256}')
[ "$sum" -eq 0 ] || fail "first start: DIREZAR.DAT byte sum is $sum modulo 256"
echo "direzar end-to-end: ok"
