#!/usr/bin/env bash
# The real direzar on a terminal (tmux): a date filter and a kind filter set
# through the filter menu's keys narrow the list, its sum and the info line;
# the split menu then splits the charge file by month and purges it before a
# date, and the files are compared byte for byte; dates typed with four-digit
# years filter and purge by that year.
#
#   bash tests/e2e/direzar_filter_split.sh BUILD_DIR
set -u

BUILD=${1:?usage: direzar_filter_split.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: end-to-end test of the filter and split menus skipped"
  exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs direzar_filter_split

hexbyte() { printf "\\x$(printf %02x "$1")"; }
# One 46-byte record: kind subscriber minute hour day month year units; the
# amount is units x 12 hundredths, the number 0891234567.
rec() {
  local kind=$1 sub=$2 min=$3 hour=$4 day=$5 month=$6 year=$7 units=$8
  local amount=$((units * 12))
  printf 'A%s' "$kind"; hexbyte "$sub"; printf '\0\0\0'
  hexbyte "$min"; printf '\0'; hexbyte "$hour"; printf '\0'
  hexbyte "$day"; printf '\0'; hexbyte "$month"; printf '\0'; hexbyte "$year"; printf '\0'
  printf '\0\0\0\0\0\0'
  printf '0891234567'; head -c 6 /dev/zero
  hexbyte $((units & 255)); hexbyte $((units >> 8)); printf '\0\0'
  hexbyte $((amount & 255)); hexbyte $((amount >> 8 & 255)); hexbyte $((amount >> 16)); printf '\0'
}
r1() { rec G 21 0 10 15 1 97 1; }   # 15.01.97
r2() { rec K 22 1 10 10 2 97 2; }   # 10.02.97
r3() { rec G 21 2 10 1 3 97 3; }    # 01.03.97
r4() { rec K 22 3 10 2 3 97 4; }    # 02.03.97
r5() { rec V 23 4 10 3 3 97 5; }    # 03.03.97
r6() { rec G 21 5 10 5 1 126 6; }   # 05.01.2026, the year as the PC clock gives it
r7() { rec G 22 6 10 6 2 26 7; }    # 06.02.2026, as the PBX prints it

(cd "$WORK" && "$BUILD/make_sample_data" >/dev/null) || fail "make_sample_data failed"
{ r1; r2; r3; r4; r5; r6; r7; } > "$WORK/VELANOX.GEB"
[ "$(stat -c %s "$WORK/VELANOX.GEB")" = 322 ] || fail "the test file is not 7 records"

next_server
tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
  "cd '$WORK' && '$BUILD/direzar'; echo \$? > exit.code; sleep 600"
wait_for "Gebührensumme =" 10
wait_for "15. 1.97"

# --- Filter: from 1.2.97, without incoming calls -------------------------------------
keys F
wait_for "Filter - Menü"
wait_for "[Del] löscht Zeitfilter."
keys D
wait_for "Bitte Startdatum oder nichts eingeben"
keys -l "01.02.97"
keys Enter
wait_for "Datum. Ab dem     1.2.97"
keys K
wait_for "Kommende     (K)  AUS"
keys Enter
wait_gone "Filter - Menü"
wait_for "Geb. ab 1.2.97 ohne K"
screen=$(screen_text)
for shown in " G │  Chef │  1. 3.97  10:02 │" " V │ Lager │  3. 3.97  10:04 │" \
             " G │  Chef │  5. 1.26  10:05 │" " G │  Büro │  6. 2.26  10:06 │"; do
  grep -qF -- "$shown" <<<"$screen" || fail "not in the filtered list: $shown"
done
for hidden in "15. 1.97" "10. 2.97" " 2. 3.97"; do
  grep -qF -- "$hidden" <<<"$screen" && fail "still in the filtered list: $hidden"
done
grep -qE "Gebührensumme = +1\.92 DM" <<<"$screen" || fail "the sum of the shown calls is not 1.92"

# --- Split by month ----------------------------------------------------------------
keys S
wait_for "Splitt - Menü"
keys M
wait_for "Nach Monaten splitten        EIN"
keys Enter
wait_for "Weiter mit beliebiger Taste..."
wait_for "F: SP_M12.GEB"
keys Space
wait_gone "Splitt - Window"
cmp -s "$WORK/SP_M1.GEB" <(r1; r6) || fail "SP_M1.GEB is not January of both years"
cmp -s "$WORK/SP_M2.GEB" <(r2; r7) || fail "SP_M2.GEB is not February of both years"
cmp -s "$WORK/SP_M3.GEB" <(r3; r4; r5) || fail "SP_M3.GEB is not March"
for m in 4 5 6 7 8 9 10 11 12; do
  [ -e "$WORK/SP_M$m.GEB" ] && fail "an empty SP_M$m.GEB was left"
done
cmp -s "$WORK/VELANOX.GEB" <(r1; r2; r3; r4; r5; r6; r7) || fail "splitting changed the charge file"

# --- Purge before 1.3.97 ---------------------------------------------------------------
keys S
wait_for "Splitt - Menü"
keys L
wait_for "Ab welchem Datum sollen die Daten erhalten bleiben?"
keys -l "01.03.97"
keys Enter
wait_for "Löschen vor Datum            1.3.97"
keys Enter
wait_for "Lösche alle Gebührensätze vor 1.3.97:"
wait_for "Weiter mit beliebiger Taste..."
keys Space
wait_gone "Splitt - Window"
wait_for "Geb. ab 1.2.97 ohne K"
cmp -s "$WORK/VELANOX.GEB" <(r3; r4; r5; r6; r7) || fail "the purge did not keep exactly the calls from 1.3.97 on"
screen=$(screen_text)
grep -qF " 1. 3.97  10:02" <<<"$screen" || fail "the reloaded list lacks the first kept call"
grep -qE "Gebührensumme = +1\.92 DM" <<<"$screen" || fail "the sum changed by the purge"
# Reopening the menu shows no purge left selected.
keys S
wait_for "Löschen vor Datum            AUS"
keys Escape
wait_gone "Splitt - Menü"

# --- Four-digit years: the filter and the purge take the year typed -----------------
keys F
wait_for "Filter - Menü"
keys D
wait_for "Bitte Startdatum oder nichts eingeben"
keys -l "06.02.2026"
keys Enter
wait_for "Datum. Ab dem     6.2.26"
keys Enter
wait_gone "Filter - Menü"
wait_for "Geb. ab 6.2.26 ohne K"
screen=$(screen_text)
grep -qF " 5. 1.26  10:05" <<<"$screen" && fail "a call before 6.2.2026 passes the filter"
grep -qE "Gebührensumme = +0\.84 DM" <<<"$screen" || fail "the sum from 6.2.2026 on is not 0.84"
keys S
wait_for "Splitt - Menü"
keys L
wait_for "Ab welchem Datum sollen die Daten erhalten bleiben?"
keys -l "01.02.2026"
keys Enter
wait_for "Löschen vor Datum            1.2.26"
keys Enter
wait_for "Lösche alle Gebührensätze vor 1.2.26:"
wait_for "Weiter mit beliebiger Taste..."
keys Space
wait_gone "Splitt - Window"
cmp -s "$WORK/VELANOX.GEB" <(r7) || fail "the purge before 01.02.2026 did not keep exactly the call of 6.2.2026"
echo "direzar filter and split: ok"
