#!/usr/bin/env bash
# The real direzar on a terminal (tmux) prints the overview from the print
# menu: to DIREZAR.PRN (printer port 3) page by page, and to LPT1 handed to a
# spooler command; a spooler that cannot be started gives the DOS box. Then an
# invoice from a template with a prompt, an extra amount and the sum.
#
#   bash tests/e2e/print_overview.sh BUILD_DIR
set -u

BUILD=${1:?usage: print_overview.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: end-to-end test of the printed overview skipped"
  exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs print_overview

print_overview() {
  keys d
  wait_for "Druck - Menü"
  keys d
}

(cd "$WORK" && "$BUILD/make_sample_data" >/dev/null) || fail "make_sample_data failed"
RECORDS=$(($(stat -c %s "$WORK/VELANOX.GEB") / 46))
[ "$RECORDS" -gt 20 ] || fail "too few sample records: $RECORDS"

# --- DIREZAR.PRN with pages of 20 records -------------------------------------------
set_printer 3 20
echo "an older printout" > "$WORK/DIREZAR.PRN"
start_direzar_env ""
wait_for "Gebührensumme =" 10
print_overview
for ((i = 0; i < 100; i++)); do
  grep -q "older" "$WORK/DIREZAR.PRN" || break
  sleep 0.05
done
wait_gone "Druck - Menü" 10
PRN="$WORK/DIREZAR.PRN"
grep -q "older" "$PRN" && fail "DIREZAR.PRN was not replaced"
text=$(iconv -f CP437 -t UTF-8 "$PRN" | tr -d '\r') || fail "DIREZAR.PRN is not CP437"
lines=$(printf '%s' "$text" | grep -c '│')
[ "$lines" -eq "$RECORDS" ] || fail "$lines record lines printed, $RECORDS records shown"
pages=$((RECORDS / 20))
[ "$(printf '%s' "$text" | grep -c '^     Seite ')" -eq "$pages" ] || fail "not $pages page lines"
[ "$(tr -cd '\f' < "$PRN" | wc -c)" -eq $((pages + 1)) ] || fail "not $((pages + 1)) form feeds"
[ "$(tr -cd '\r' < "$PRN" | wc -c)" -eq "$(tr -cd '\n' < "$PRN" | wc -c)" ] || fail "lines do not end in CR LF"
printf '%s' "$text" | grep -q "^    Typ   Tln     Datum/Uhrzeit      Rufnummer/Name    Dauer/TE   Betrag   Prj" ||
  fail "no page header"
# The sum printed is the sum on the screen.
shown=$(screen_text | grep -o 'Gebührensumme = *[0-9]*\.[0-9][0-9]' | grep -o '[0-9]*\.[0-9][0-9]$')
printf '%s' "$text" | grep -q "Gebührensumme = *$shown DM" || fail "printed sum differs from the shown sum $shown"
printf '%s' "$text" | grep -q '^    Gebühren $' || fail "no filter line"
# The printout is the same list the screen shows: its last record line ends
# the screen's list.
last_screen=$(row 16 | sed 's/^║ //; s/ [^ ] ║$//')
[ -n "$last_screen" ] || fail "no record in the last list row"
printf '%s' "$text" | grep -qxF -- "    $last_screen" || fail "the last shown record is not printed: $last_screen"
quit_direzar

# --- LPT1 handed to a spooler; one that cannot be started -----------------------------
set_printer 1 60
printf '#!/bin/sh\ncat > "%s/spooled"\n' "$WORK" > "$WORK/spool.sh"
chmod +x "$WORK/spool.sh"
start_direzar_env "DIREZAR_LPT1='|$WORK/spool.sh'"
wait_for "Gebührensumme =" 10
print_overview
wait_file "$WORK/spooled" 10
wait_gone "Druck - Menü" 10
[ "$(tr -cd '\f' < "$WORK/spooled" | wc -c)" -eq $((RECORDS / 60 + 1)) ] || fail "spooled printout incomplete"
quit_direzar
start_direzar_env "DIREZAR_LPT1='|/no/such/spooler'"
wait_for "Gebührensumme =" 10
print_overview
wait_for "Kein Printer (/no/such/spooler) angeschlossen!" 10
keys Enter
wait_gone "DOS - Fehler"
quit_direzar

# --- An invoice from RECHNUNG.FRM on DIREZAR.PRN ----------------------------------------
set_printer 3 60
printf 'Rechnung an [Kunde       ] vom $Datum\r\n$*\r\nExtra: $Betrag\r\n$Summe\r\n' > "$WORK/RECHNUNG.FRM"
start_direzar_env ""
wait_for "Gebührensumme =" 10
keys d
wait_for "Druck - Menü"
keys r
wait_for "Kunde" 10
keys -l "Meier"
keys Enter
wait_for "Eingabe eines Zusatzbetrages XX.YY" 10
keys -l "5,5"
keys Enter
wait_for "[1] Falsche Eingabe." 10
keys Enter
wait_for "Eingabe eines Zusatzbetrages XX.YY" 10
keys -l "5.5"
keys Enter
wait_gone "Druck - Menü" 10
invoice=$(iconv -f CP437 -t UTF-8 "$WORK/DIREZAR.PRN" | tr -d '\r')
printf '%s\n' "$invoice" | grep -qx "Rechnung an Meier          vom $(date +%d.%m.%Y)" || fail "prompt or date not filled in"
printf '%s\n' "$invoice" | grep -qx "Extra:  5.50 DM" || fail "extra amount not printed"
total=$(printf '%s\n' "$invoice" | grep -o 'Gebührensumme = *[0-9.]* DM' | grep -o '[0-9]*\.[0-9][0-9]')
[ "$total" = "$(awk -v s="$shown" 'BEGIN { printf "%.2f", s + 5.5 }')" ] || fail "invoice sum $total is not $shown + 5.50"
printf '%s\n' "$invoice" | grep -q '(Weitere Einträge s. Beiblatt)' || fail "no note of the supplement"
printf '%s\n' "$invoice" | grep -qx '                 Beiblatt zur Telefonabrechnung' || fail "no supplement"
[ "$(printf '%s\n' "$invoice" | grep -c '│')" -eq "$RECORDS" ] || fail "not every record on the invoice"
quit_direzar

echo "print overview end-to-end: ok"
