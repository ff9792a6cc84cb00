#!/usr/bin/env bash
# The real direzar on a terminal (tmux): the currency and a screen colour are
# changed in the configuration screen, a number from the list is given a name
# and a project in the directory editor (in part 1 and in part 2), and the
# program is left with saving; then the bytes of DIREZAR.DAT, the .KWZ and the
# .KW2 file are checked.
#
#   bash tests/e2e/direzar_config.sh BUILD_DIR
set -u

BUILD=${1:?usage: direzar_config.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: end-to-end test of direzar's configuration skipped"
  exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs direzar_config

# One call of extension 21 to 0301234567 on 10 March, 12:00, 7 units.
call() {
  printf 'AG\x15\0\0\0\0\0\x0c\0\x0a\0\x03\0\x7e\0\0\0\0\0\0\0'
  printf '0301234567'
  head -c 6 /dev/zero
  printf '\x07\0\0\0\x54\0\0\0'
}

# Sends one key and waits until the screen (with its colours) has changed:
# the editor drops keys typed ahead of its redraw.
key() {
  local before i
  before=$(screen_attrs)
  keys "$@"
  for ((i = 0; i < 100; i++)); do [ "$(screen_attrs)" != "$before" ] && return 0; sleep 0.05; done
  fail "no reaction to the key $*"
}

# The byte at offset $2 of file $1 as a decimal number.
byte() { od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' '; }
# $3 bytes at offset $2 of file $1 as hex.
hex() { od -An -tx1 -v -j "$2" -N "$3" "$1" | tr -d ' \n'; }

(cd "$WORK" && "$BUILD/make_sample_data" >/dev/null) || fail "make_sample_data failed"
call > "$WORK/VELANOX.GEB"
kw2_before=$(hex "$WORK/DIREZAR.KW2" 0 12800)

next_server
tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
  "cd '$WORK' && '$BUILD/direzar'; echo \$? > exit.code; sleep 600"
wait_for "Gebührensumme =" 10
row 7 | grep -qF "0301234567" || fail "the call is not on the first list row"
screen_attrs | sed -n 7p | grep -q $'\e\\[[0-9;]*44m' || fail "the list row is not on blue at first"

# --- Configuration: currency EU, main background one colour down (blue to black) --
keys k
wait_for "Seite 1"
keys PgDn
wait_for "Seite 2"
keys w
wait_for "Bitte Währungssymbol eingeben"
keys -l EU
keys Enter
wait_for "[W] - Währung                  : EU"
keys PgUp
wait_for "Seite 1"
keys .
wait_for "Farben mit 0..9 einstellen oder mit ESC"
key 6
keys Enter
wait_for "Seite 1"
keys Enter
wait_gone "Bitte Einstellungen ändern."
wait_for "0.84 EU"
# The list row is no longer drawn on blue (SGR 44).
screen_attrs | sed -n 7p | grep -q $'\e\\[[0-9;]*44m' && fail "the main background did not change"

# --- Directory: the list's number named in entry 6 (#105) and entry 400 (499) -----
click 0 40 7
wait_for "Kurzwahlverzeichnis"
# The number is not in the directory: the cursor starts on entry 1 (#100).
for ((n = 0; n < 5; n++)); do key Down; done
keys IC
wait_for "Zuordnung für Rufnummer: 0301234567"
keys -l Testkunde
keys Enter
wait_for "Testkunde"
key 7
screen_text | grep -qF "Testkunde         0301234567  P 7" || fail "entry 6 does not show its project"
key End
keys IC
wait_for "Zuordnung für Rufnummer: 0301234567"
keys -l Zweitkunde
keys Enter
wait_for "Zweitkunde"
keys q
wait_gone "Kurzwahlverzeichnis"
wait_for "Testkunde"
row 7 | grep -qF "Testkunde │" || fail "the list does not name the number"
row 7 | grep -qE "0.85 EU +7 " || fail "the list does not show project 7 at its rate"

# --- Quit with saving -------------------------------------------------------------
keys q
wait_for "Quit - Menü"
keys q
wait_for "Rufnummernzuordnung verändert. Speichern (J/N) ?"
keys j
wait_for "Wollen Sie das Kurzwahl/Telefonbuch überschreiben [J/N] ?"
keys j
wait_for "Wollen Sie das Telefonbuch überschreiben [J/N] ?"
keys j
wait_for "Konfiguration/Projekt geändert. Speichern (J/N) ?"
keys j
wait_file "$WORK/exit.code"
[ "$(cat "$WORK/exit.code")" = 0 ] || fail "exit code $(cat "$WORK/exit.code")"

# --- The files ----------------------------------------------------------------------
DAT="$WORK/DIREZAR.DAT"
[ "$(stat -c %s "$DAT")" -eq 2715 ] || fail "DIREZAR.DAT is $(stat -c %s "$DAT") bytes long"
[ "$(hex "$DAT" 24 3)" = "024555" ] || fail "currency bytes $(hex "$DAT" 24 3)"
[ "$(byte "$DAT" 17)" = 0 ] || fail "main background $(byte "$DAT" 17)"
[ "$(byte "$DAT" 16)" = 14 ] || fail "main text colour $(byte "$DAT" 16)"
[ "$(byte "$DAT" $((1009 + 6)))" = 7 ] || fail "project of entry 6: $(byte "$DAT" $((1009 + 6)))"
[ "$(byte "$DAT" $((1009 + 400)))" = 0 ] || fail "project of entry 400: $(byte "$DAT" $((1009 + 400)))"
sum=$(od -An -v -tu1 "$DAT" | tr -s ' ' '\n' | awk '{s += $1} END {print s % 256}')
[ "$sum" -eq 0 ] || fail "DIREZAR.DAT byte sum is $sum modulo 256"

number_field() { printf '0301234567\0'; head -c 13 /dev/zero | tr '\0' '\377'; printf '\0'; }
name_field() { printf '%s\0' "$1"; head -c $((38 - ${#1})) /dev/zero | tr '\0' '\377'; }
want_number=$(number_field | od -An -tx1 -v | tr -d ' \n')

KWZ="$WORK/DIREZAR.KWZ"
h=19  # "KwDaten VELANOX 18x"
[ "$(hex "$KWZ" 0 20)" = "$(printf 'KwDaten VELANOX 18x\0' | od -An -tx1 -v | tr -d ' \n')" ] ||
  fail "KWZ header $(hex "$KWZ" 0 20)"
[ "$(stat -c %s "$KWZ")" -eq $((h + 1 + 12800 + 240)) ] || fail "KWZ size $(stat -c %s "$KWZ")"
[ "$(hex "$KWZ" $((h + 1 + 5 * 25)) 25)" = "$want_number" ] || fail "KWZ number of entry 6"
[ "$(hex "$KWZ" $((h + 5001 + 5 * 39)) 39)" = "$(name_field Testkunde | od -An -tx1 -v | tr -d ' \n')" ] ||
  fail "KWZ name of entry 6: $(hex "$KWZ" $((h + 5001 + 5 * 39)) 39)"
# Read-only is the owner's write bit (root could write anyway).
[ $((0$(stat -c %a "$KWZ") & 0200)) -eq 0 ] || fail "the KWZ file is not read-only"

KW2="$WORK/DIREZAR.KW2"
[ "$(stat -c %s "$KW2")" -eq 12800 ] || fail "KW2 size $(stat -c %s "$KW2")"
[ "$(hex "$KW2" $((199 * 25)) 25)" = "$want_number" ] || fail "KW2 number of entry 400"
[ "$(hex "$KW2" $((5000 + 199 * 39)) 39)" = "$(name_field Zweitkunde | od -An -tx1 -v | tr -d ' \n')" ] ||
  fail "KW2 name of entry 400"
# Everything else in part 2 is as it was.
after=$(hex "$KW2" 0 12800)
[ "${after:0:$((199 * 50))}" = "${kw2_before:0:$((199 * 50))}" ] || fail "KW2 numbers before entry 400 changed"
[ "${after:10000:$((199 * 78))}" = "${kw2_before:10000:$((199 * 78))}" ] || fail "KW2 names before entry 400 changed"
echo "direzar configuration end-to-end: ok"
