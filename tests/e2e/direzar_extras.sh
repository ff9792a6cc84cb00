#!/usr/bin/env bash
# The real direzar on a terminal (tmux): the Extras menu exports the charges
# to text and dBase and the directory to a phone book, and opens the tariff
# and extension windows; the files are checked with a CSV reader and a dBase
# reader when they are installed.
#
#   bash tests/e2e/direzar_extras.sh BUILD_DIR
set -u

BUILD=${1:?usage: direzar_extras.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: end-to-end test of the Extras menu skipped"
  exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs direzar_extras

(cd "$WORK" && "$BUILD/make_sample_data" >/dev/null) || fail "make_sample_data failed"
records=$(($(stat -c %s "$WORK/VELANOX.GEB") / 46))
[ "$records" -gt 0 ] || fail "the sample charge file is empty"

next_server
tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
  "cd '$WORK' && '$BUILD/direzar'; echo \$? > exit.code; sleep 600"
wait_for "Gebührensumme =" 10

# Opens the Extras menu from the main screen.
extras() {
  keys E
  wait_for "Extras - Menü"
  wait_for "Bitte Auswahl treffen."
}

# --- Text export with ";" -----------------------------------------------------------
extras
keys E
wait_for "D a t e n e x p o r t"
keys 1
wait_for "Export abgeschlossen." 10
wait_for "Erzeuge: VELANOX.TXT"
keys Enter
wait_gone "Datenexport in Text"
wait_gone "Extras - Menü"
wait_for "Gebührensumme ="
[ -f "$WORK/VELANOX.TXT" ] || fail "no VELANOX.TXT"
lines=$(wc -l < "$WORK/VELANOX.TXT")
[ "$lines" -eq $((records + 1)) ] || fail "VELANOX.TXT has $lines lines for $records records"
head -1 "$WORK/VELANOX.TXT" | iconv -f CP437 -t UTF-8 | grep -qF \
  "Typ;Intern;Datum;Zeit;Rufnummer;TE;Dauer;Gebühr;Teilnehmer;Proj.-Nr.;Projekt;VE" ||
  fail "the header line of VELANOX.TXT"
if command -v python3 >/dev/null 2>&1; then
  counts=$(cd "$WORK" && python3 -c "
import csv
rows = list(csv.reader(open('VELANOX.TXT', encoding='cp437', newline=''), delimiter=';'))
print(len(rows) - 1, sorted(set(len(r) for r in rows[1:])))")
  case "$counts" in
    "$records [10]" | "$records [12]" | "$records [10, 12]") ;;
    *) fail "a CSV reader finds in VELANOX.TXT: $counts" ;;
  esac
fi

# --- dBase export -------------------------------------------------------------------
extras
keys E
wait_for "D a t e n e x p o r t"
keys D
wait_for "Konvertierung abgeschlossen." 10
wait_for "Erzeuge: VELANOX.DBF"
keys Enter
wait_gone "Datenexport nach dBase"
[ -f "$WORK/VELANOX.DBF" ] || fail "no VELANOX.DBF"
if command -v dbfdump >/dev/null 2>&1; then
  shown=$(dbfdump -m "$WORK/VELANOX.DBF" | grep -c "^Record: ")
  [ "$shown" -eq "$records" ] || fail "dbfdump reads $shown rows of $records"
  dbfdump -m "$WORK/VELANOX.DBF" | grep -q "^PROJ.-GEB.: " || fail "dbfdump finds no PROJ.-GEB."
fi

# --- The analyses -------------------------------------------------------------------
extras
keys Z
wait_for "Verteilung Gebühren auf Tarifzeiten:"
wait_for "  Summe:  "
wait_for "= 100.0%"
keys Enter
wait_gone "Verteilung Gebühren auf Tarifzeiten:"
wait_for "Bitte Auswahl treffen."
keys T
wait_for "Aufteilung auf Teilnehmer:"
wait_for " Teilnehmer "
keys Enter
wait_gone "Aufteilung auf Teilnehmer:"
wait_for "Bitte Auswahl treffen."

# --- The directory as a phone book ----------------------------------------------------
keys K
wait_for "K u r z w a h l"
keys C
wait_for "Kurzwahlexport nach *.TLB"
wait_for "Export abgeschlossen." 10
keys Enter
wait_gone "Extras - Menü"
head -1 "$WORK/DIREZAR.TLB" | grep -q '^\[Telefonbuch\]'$'\r''$' || fail "DIREZAR.TLB has no first line"
tail -1 "$WORK/DIREZAR.TLB" | grep -q '^\[Ende Telefonbuch\]'$'\r''$' || fail "DIREZAR.TLB has no last line"

# --- Esc leaves the menu --------------------------------------------------------------
extras
keys Escape
wait_gone "Extras - Menü"
wait_for "Gebührensumme ="
[ ! -f "$WORK/exit.code" ] || fail "direzar ended"
echo "direzar_extras: ok"
