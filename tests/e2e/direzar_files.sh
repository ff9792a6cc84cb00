#!/usr/bin/env bash
# The real direzar on a terminal (tmux) with files that are not what they
# should be: a DIREZAR.DAT with a wrong checksum, a charge file larger than the
# record store with a log waiting to be imported, and call numbers that carry
# control characters and escape sequences.
#
#   bash tests/e2e/direzar_files.sh BUILD_DIR
set -u

BUILD=${1:?usage: direzar_files.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: end-to-end test of direzar's files skipped"
  exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs direzar_files

# Starts direzar in the directory $1 on an 80x25 terminal.
start() {
  next_server
  tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
    "cd '$1' && '$BUILD/direzar'; echo \$? > exit.code; sleep 600"
}

# Records as a resident receiver writes them: 46 bytes each, 12:mm with the
# minute counting from 0, so every record of a day differs. $1 is the count,
# $2 the number bytes (printf escapes), $3 the day.
records() {
  local n=$1 number=$2 day=${3:-10} i pad
  pad=$((16 - $(printf "$number" | wc -c)))
  for ((i = 0; i < n; i++)); do
    printf 'AG\x15\0\0\0'
    printf "\\x$(printf %02x "$i")"
    printf '\0\x0c\0'
    printf "\\x$(printf %02x "$day")"
    printf '\0\x03\0\x7e\0\0\0\0\0\0\0'
    printf "$number"
    head -c "$pad" /dev/zero
    printf '\x07\0\0\0\x54\0\0\0'
  done
}

(cd "$WORK" && "$BUILD/make_sample_data" >/dev/null) || fail "make_sample_data failed"

# --- A damaged DIREZAR.DAT: [41], exit code 1, the file left as it was --------------
DAMAGED="$WORK/damaged"
# Not "cp -r WORK WORK/damaged": copying a directory into itself may copy
# nothing, depending on the order the directory lists its entries in.
mkdir "$DAMAGED" && cp "$WORK"/DIREZAR.* "$WORK"/VELANOX.GEB "$DAMAGED"/
printf '\x55' | dd of="$DAMAGED/DIREZAR.DAT" bs=1 seek=100 conv=notrunc 2>/dev/null
cp "$DAMAGED/DIREZAR.DAT" "$WORK/damaged.before"
start "$DAMAGED"
wait_for "[41] Prüfsumme in der Konfigurationsdatei falsch" 10
keys Enter
wait_file "$DAMAGED/exit.code"
[ "$(cat "$DAMAGED/exit.code")" = 1 ] || fail "damaged DIREZAR.DAT: exit code $(cat "$DAMAGED/exit.code")"
cmp -s "$DAMAGED/DIREZAR.DAT" "$WORK/damaged.before" || fail "the damaged DIREZAR.DAT was changed"

# --- Numbers with control characters and escape sequences -----------------------------
CONTROL="$WORK/control"
mkdir "$CONTROL"
cp "$WORK/DIREZAR.DAT" "$WORK/DIREZAR.KWZ" "$WORK/DIREZAR.KW2" "$CONTROL/"
{
  cat "$WORK/VELANOX.GEB"
  records 1 '\x1b]2;BAD\x07\x1b[2J' 10   # sets the title, clears the screen
  records 1 '0\x1b[31m7\x0d\x0a\x08\x7f'  11
} > "$CONTROL/VELANOX.GEB"
start "$CONTROL"
title=$(tmux -L "$SOCKET" display -p -t e2e '#{pane_title}')
wait_for "Gebührensumme =" 10
wait_for "[2J"
row 15 | grep -qF "│        ]2;BAD  [2J │" || fail "the title sequence is not shown as text in its row"
row 16 | grep -qF "│        0 [31m7   ⌂ │" || fail "the colour sequence is not shown as text in its row"
row 1 | grep -qF "╔════" || fail "the frame was disturbed"
[ "$(tmux -L "$SOCKET" display -p -t e2e '#{pane_title}')" = "$title" ] ||
  fail "a number set the terminal title"
# Only colours reach the terminal: no sequence but SGR in the drawn screen.
if screen_attrs | sed 's/\x1b\[[0-9;]*m//g' | grep -q $'\e'; then
  fail "a control sequence other than a colour reached the terminal"
fi
keys q
wait_for "Quit - Menü"
keys q
wait_file "$CONTROL/exit.code"
[ "$(cat "$CONTROL/exit.code")" = 0 ] || fail "control characters: exit code $(cat "$CONTROL/exit.code")"

# --- A charge file whose name is longer than 40 characters ------------------------------
LONG="$WORK/long"
mkdir "$LONG"
long_name="Gebuehren_der_Firma_Muster_im_Maerz_2026_komplett.GEB"
cp "$WORK/DIREZAR.DAT" "$WORK/DIREZAR.KWZ" "$WORK/DIREZAR.KW2" "$LONG/"
cp "$WORK/VELANOX.GEB" "$LONG/$long_name"
start "$LONG"
wait_for "Gebührensumme =" 10
screen_text | grep -qF "[4] File nicht gefunden." && fail "the long name was not found"
row 16 | grep -qF " A │  Chef │  9. 3.26  18:00 │" || fail "the long-named file was not loaded"
keys q
wait_for "Quit - Menü"
keys q
wait_file "$LONG/exit.code"
[ "$(cat "$LONG/exit.code")" = 0 ] || fail "long name: exit code $(cat "$LONG/exit.code")"
[ "$(ls "$LONG" | grep -c GEB)" = 1 ] || fail "long name: another charge file was created"

# --- 1250 records and a waiting log: limits, new records, deletion on quit ----------
BIG="$WORK/big"
mkdir "$BIG"
cp "$WORK/DIREZAR.DAT" "$WORK/DIREZAR.KWZ" "$WORK/DIREZAR.KW2" "$BIG/"
{
  for ((d = 1; d <= 25; d++)); do records 50 '0999123' "$d"; done
} > "$BIG/VELANOX.GEB"
records 2 '0999777001' 28 > "$BIG/DIREZAR.LOG"
cat "$BIG/VELANOX.GEB" "$BIG/DIREZAR.LOG" > "$WORK/big.expected"
start "$BIG"
# One hint [23] when the limit is passed, then [24] when the store is full;
# each waits for a key.
wait_for "[23] Mehr als 95% des internen Gebührenspeichers gefüllt" 10
keys Enter
wait_for "[24] Interner Gebührenspeicher zu über 100% voll !" 10
keys Enter
wait_for "Speicherbelegung durch Gebühreneinträge über der Grenze" 10
[ "$(stat -c %s "$BIG/VELANOX.GEB")" -eq $((1252 * 46)) ] || fail "the log was not appended"
[ -e "$BIG/DIREZAR.LOG" ] && fail "the log file was not deleted"
# The two appended calls lie beyond the store: no loaded record is drawn as new
# (black background behind the kind letter).
screen_attrs | sed -n 7,16p | grep -q $'\e\\[40m [GKVMA] ' && fail "old records drawn as new"
row 16 | grep -qF "24. 3.26  12:49" || fail "the list does not end with the last loaded record"

# Mark the record in row 10 (store record 1194) and delete it when quitting.
click 2 20 10
for ((i = 0; i < 100; i++)); do
  screen_attrs | sed -n 10p | grep -qF "24. 3.26  12:43" && break
  sleep 0.05
done
keys q
wait_for "Einige Datensätze sind markiert. Löschen [J/N] ?"
keys j
wait_for "Quit - Menü" 10
keys q
wait_file "$BIG/exit.code"
[ "$(cat "$BIG/exit.code")" = 0 ] || fail "1250 records: exit code $(cat "$BIG/exit.code")"
[ "$(stat -c %s "$BIG/VELANOX.GEB")" -eq $((1251 * 46)) ] ||
  fail "expected 1251 records after deleting one, got $(($(stat -c %s "$BIG/VELANOX.GEB") / 46))"
# Everything but record 1194 is still there, the records beyond the store included.
head -c $((1193 * 46)) "$WORK/big.expected" > "$WORK/big.kept"
tail -c +$((1194 * 46 + 1)) "$WORK/big.expected" >> "$WORK/big.kept"
cmp -s "$BIG/VELANOX.GEB" "$WORK/big.kept" || fail "records were lost or changed by the deletion"

echo "direzar files end-to-end: ok"
