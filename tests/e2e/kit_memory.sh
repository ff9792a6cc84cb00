#!/usr/bin/env bash
# The real direzar on a terminal (tmux) against the PBX simulator's extended
# charge memory on a pseudo-terminal: 1000 records fetched and found once in
# the charge file, a silent PBX, a checksum garbled twice and once, the delete
# in the PBX, the caller list of 75 shown and printed to DIREZAR.PRN, and the
# directory download of 25 blocks from the Extras menu.
#
#   bash tests/e2e/kit_memory.sh BUILD_DIR
set -u

BUILD=${1:?usage: kit_memory.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: end-to-end test of the extended charge memory skipped"
  exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs kit_memory
SIM_PID=
stop_sim() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; fi
  SIM_PID=
}
trap 'stop_sim; end_runs' EXIT

# A working directory $1 with the sample data on COM1, printing to DIREZAR.PRN.
prepare() {
  mkdir -p "$1"
  (cd "$1" && "$BUILD/make_sample_data" --port 1 >/dev/null) || fail "make_sample_data failed"
  # PrinterPort (offset 22) := 3; the checksum byte keeps the byte sum.
  local f="$1/DIREZAR.DAT" old cs
  old=$(od -An -tu1 -j22 -N1 "$f" | tr -d ' ')
  cs=$(od -An -tu1 -j2714 -N1 "$f" | tr -d ' ')
  printf "\\x03" | dd of="$f" bs=1 seek=22 conv=notrunc 2>/dev/null
  printf "\\x$(printf %02x $(((cs + old - 3) & 255)))" | dd of="$f" bs=1 seek=2714 conv=notrunc 2>/dev/null
}

# Starts the simulator with the commands $2 for the directory $1, then direzar
# there with /KIT (already on the configuration port: no cable prompt).
start() {
  stop_sim
  next_server
  rm -f "$1/tty" "$1/report"
  "$BUILD/pbx_sim" --link "$1/tty" -e "baud 115200; kit report $1/report; $2; wait 600000" \
    >/dev/null 2>"$1/sim.err" &
  SIM_PID=$!
  local i
  for ((i = 0; i < 100; i++)); do [ -e "$1/tty" ] && break; sleep 0.05; done
  [ -e "$1/tty" ] || fail "the simulator did not start"
  tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
    "cd '$1' && DIREZAR_COM1='$1/tty' '$BUILD/direzar' /KIT; echo \$? > exit.code; sleep 600"
  wait_for "Gebührensumme" 10
}

# The value of a counter in the simulator's report.
report() { awk -v k="$2" '$1 == k { print $2 }' "$1/report"; }

# Waits up to $3 seconds until the report's counter $2 is $4.
wait_report() {
  local i
  for ((i = 0; i < $3 * 20; i++)); do
    [ "$(report "$1" "$2" 2>/dev/null)" = "$4" ] && return 0
    sleep 0.05
  done
  fail "simulator: $2 is $(report "$1" "$2"), not $4"
}

numbers() { tr -c '0-9' '\n' < "$1" | grep '^0899' ; }

# --- 1000 records fetched, each once in the charge file -----------------------------
A="$WORK/fetch"
prepare "$A"
before=$(stat -c %s "$A/VELANOX.GEB")
start "$A" "kit records 1000; kit callers 75 30"
keys i
wait_for "[G] - Gebührendaten holen"
keys g
wait_for "Daten gelöscht werden [J/N] ?"
keys n
wait_report "$A" confirms_charges 30 1
wait_report "$A" closes 5 1
for ((i = 0; i < 100; i++)); do
  [ "$(stat -c %s "$A/VELANOX.GEB")" = $((before + 1000 * 46)) ] && break
  sleep 0.05
done
[ "$(stat -c %s "$A/VELANOX.GEB")" = $((before + 1000 * 46)) ] ||
  fail "VELANOX.GEB has $(stat -c %s "$A/VELANOX.GEB") bytes, not $((before + 1000 * 46))"
[ "$(numbers "$A/VELANOX.GEB" | wc -l)" = 1000 ] || fail "not 1000 fetched numbers"
[ -z "$(numbers "$A/VELANOX.GEB" | sort | uniq -d)" ] || fail "a fetched record came twice"
[ ! -e "$A/DIREZAR.LOG" ] || fail "DIREZAR.LOG was not imported"
wait_for "0899001000"

# --- The caller list of 75: fetched, shown from the oldest, printed ------------------
keys i
wait_for "[A] - Anruferliste holen"
keys a
wait_for "Anruferliste" 20
wait_for "Q u i t"
# 75 callers on 25 rows show entries 68-75; the list starts with the oldest.
row 6 | grep -q '║   68    ' || fail "the view does not start at entry 68"
row 13 | grep -q '║   75    ' || fail "the view does not end at entry 75"
keys PPage
for ((i = 0; i < 100; i++)); do row 6 | grep -q '║   61    ' && break; sleep 0.05; done
row 6 | grep -q '║   61    ' || fail "PgUp does not show entry 61 first"
keys Home
wait_for "03010001"
keys p
for ((i = 0; i < 100; i++)); do [ -s "$A/DIREZAR.PRN" ] && break; sleep 0.05; done
grep -aq "A n r u f e r l i s t e" "$A/DIREZAR.PRN" || fail "DIREZAR.PRN holds no caller list"
[ "$(grep -ac '03010' "$A/DIREZAR.PRN")" -ge 60 ] || fail "DIREZAR.PRN lacks callers"
[ "$(grep -ac ' 7[0-5]  *[0-9]' "$A/DIREZAR.PRN")" -ge 6 ] || fail "DIREZAR.PRN lacks the last entries"
keys q
wait_gone "Q u i t"
keys Enter
wait_gone "[A] - Anruferliste holen"
[ "$(report "$A" confirms_callers)" = 1 ] || fail "the caller fetch was not confirmed"

# --- A silent PBX: [32] within its time-out, no file changed -------------------------
B="$WORK/silent"
prepare "$B"
cp "$B/VELANOX.GEB" "$B/before.copy"
start "$B" "kit records 20; kit silent"
keys i
wait_for "[G] - Gebührendaten holen"
keys g
wait_for "Daten gelöscht werden [J/N] ?"
keys j
wait_for "wirklich löschen?"
keys j
wait_for "[32] Keine oder fehlerhafte Antwort der TK-Anlage" 15
cmp -s "$B/VELANOX.GEB" "$B/before.copy" || fail "a silent PBX changed the charge file"
[ ! -e "$B/DIREZAR.LOG" ] || fail "a silent PBX left DIREZAR.LOG"
[ "$(report "$B" frames)" = 2 ] || fail "not two open forms to a silent PBX"
keys Enter

# --- A checksum garbled twice: [33], nothing kept or deleted; once: retried ----------
C="$WORK/garble"
prepare "$C"
cp "$C/VELANOX.GEB" "$C/before.copy"
start "$C" "kit records 8; kit garble 3"
keys i
wait_for "[G] - Gebührendaten holen"
keys g
wait_for "Daten gelöscht werden [J/N] ?"
keys n
wait_for "[33] Wiederholter CRC-Fehler im Datenempfang" 15
cmp -s "$C/VELANOX.GEB" "$C/before.copy" || fail "a garbled fetch changed the charge file"
[ "$(report "$C" confirms_charges)" = 0 ] || fail "a garbled fetch was confirmed"
[ "$(report "$C" records)" = 8 ] || fail "the memory lost records"
keys Enter
wait_gone "[33]"
# Now only the first reply is garbled: asked again with the same count.
keys i
wait_for "[G] - Gebührendaten holen"
keys g
wait_for "Daten gelöscht werden [J/N] ?"
keys n
wait_report "$C" confirms_charges 10 1
wait_for "0899000008" 10
[ "$(numbers "$C/VELANOX.GEB" | wc -l)" = 8 ] || fail "not 8 records after the retry"
# Deleting in the PBX now that the records are safe: both parts go out.
keys i
wait_for "[L] - Gebührendaten löschen"
keys l
wait_for "gelöscht werden [J/N] ?"
keys j
wait_for "Daten in der Anlage wirklich löschen?"
keys j
wait_report "$C" deletes_charges 10 1
[ "$(report "$C" records)" = 0 ] || fail "the memory still holds records"
wait_report "$C" closes 10 3
wait_gone "Kommunikation" 10

# --- The directory download: 25 blocks, each accepted, with the entries' numbers -----
keys e
wait_for "[K] - Kurzwahlverzeichnis"
keys k
wait_for "[D] - Download in die Anlage"
keys d
wait_report "$C" directory_blocks 20 25
[ "$(report "$C" directory_refused)" = 0 ] || fail "the simulator refused a directory block"
wait_gone "Kurzwahl download:" 10
# The sample directory's part 1 holds entries 1-5; part 2 stays in the PC.
expected=$'entry 1 09991234567\nentry 2 09997654321\nentry 3 0999311220\nentry 4 0999420815\nentry 5 09995550101'
[ "$(grep '^entry ' "$C/report")" = "$expected" ] || fail "the downloaded entries differ: $(grep '^entry ' "$C/report")"
echo "kit_memory: ok"
