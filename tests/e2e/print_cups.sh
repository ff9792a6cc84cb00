#!/usr/bin/env bash
# The real direzar on a terminal (tmux) prints to a real CUPS with its default
# printer channel: a cupsd of the test's own (its configuration, socket and
# spool under a temporary directory) with a queue behind CUPS's text filter
# whose device is a file. The overview and an invoice must arrive as UTF-8
# plain text with the umlauts and box lines intact, and the filter must make
# one page per form feed (no blank page after the last). DIREZAR_PRINT_ENCODING=cp437
# sends the CP437 bytes raw.
#
#   bash tests/e2e/print_cups.sh BUILD_DIR
set -u

BUILD=${1:?usage: print_cups.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
skip() {
  echo "CUPS printing end-to-end test skipped: $*"
  exit 77
}
command -v tmux >/dev/null 2>&1 || skip "tmux is not installed"
CUPSD=$(command -v cupsd || echo /usr/sbin/cupsd)
[ -x "$CUPSD" ] || skip "cupsd is not installed (cups-daemon)"
for tool in lp lpadmin lpstat pdfinfo; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
PPD=/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd
[ -r "$PPD" ] || skip "cups-filters' generic PDF driver is not installed"
[ -x /usr/lib/cups/filter/texttopdf ] || skip "CUPS's text filter texttopdf is not installed"

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs print_cups
# The filters run as the user lp and must reach the spool and the output.
chmod 755 "$WORK"
C="$WORK/cups"
mkdir -p "$C/conf/ppd" "$C/spool/tmp" "$C/cache" "$C/state" "$C/log" "$C/out" "$C/client"
chmod 777 "$C/out"
if [ "$(id -u)" = 0 ]; then user=lp group=lp; else user=$(id -un) group=$(id -gn); fi
cat >"$C/conf/cupsd.conf" <<EOF
Listen $C/cups.sock
LogLevel info
Browsing No
WebInterface No
DefaultAuthType None
PreserveJobFiles Yes
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
cat >"$C/conf/cups-files.conf" <<EOF
ServerRoot $C/conf
RequestRoot $C/spool
TempDir $C/spool/tmp
CacheDir $C/cache
StateDir $C/state
ErrorLog $C/log/error_log
AccessLog $C/log/access_log
PageLog $C/log/page_log
FileDevice Yes
User $user
Group $group
SystemGroup $(id -gn)
EOF
"$CUPSD" -f -c "$C/conf/cupsd.conf" -s "$C/conf/cups-files.conf" >"$C/log/stdout" 2>&1 &
CUPSD_PID=$!
stop_cupsd() {
  kill "$CUPSD_PID" 2>/dev/null && wait "$CUPSD_PID" 2>/dev/null
  end_runs
}
trap stop_cupsd EXIT
# The client side talks only to this cupsd and reads no configuration of the
# machine's own.
export CUPS_SERVER="$C/cups.sock" CUPS_SERVERROOT="$C/client" HOME="$WORK"
unset PRINTER LPDEST DIREZAR_LPT1 DIREZAR_PRINT_ENCODING
for ((i = 0; i < 100; i++)); do
  lpstat -r 2>/dev/null | grep -q "is running" && break
  kill -0 "$CUPSD_PID" 2>/dev/null || break
  sleep 0.1
done
lpstat -r 2>/dev/null | grep -q "is running" ||
  skip "cupsd cannot run here: $(tail -3 "$C/log/stdout" "$C/log/error_log" 2>/dev/null | tr '\n' ' ')"
lpadmin -p direzar -E -v "file://$C/out/job.pdf" -P "$PPD" 2>/dev/null || fail "lpadmin could not add the queue"
lpadmin -d direzar 2>/dev/null || fail "lpadmin could not make the queue the default"

# Waits until job $1 is completed and, unless $2 is "raw", its output is
# written (CUPS writes nothing to a file device for a raw job).
wait_job() {
  local id=$1 i
  for ((i = 0; i < 300; i++)); do
    if lpstat -W completed -o direzar 2>/dev/null | grep -q "^direzar-$id "; then
      [ "${2:-}" = raw ] || [ -s "$C/out/job.pdf" ] && return 0
    fi
    sleep 0.1
  done
  grep "\[Job $id\]" "$C/log/error_log" | tail -5
  fail "job $id was not completed"
}
# The document of job $1 as CUPS received it.
document() { printf '%s/spool/d%05d-001' "$C" "$1"; }
# Checks that job $1 came as UTF-8 plain text with form feeds and went through
# the text filter, one page per form feed.
check_text_job() {
  local id=$1 doc feeds pages
  doc=$(document "$id")
  [ -s "$doc" ] || fail "no document kept for job $id"
  grep -q "\[Job $id\] File of type text/plain queued" "$C/log/error_log" ||
    fail "job $id was not taken as text/plain: $(grep "\[Job $id\] File of type" "$C/log/error_log")"
  grep -q "\[Job $id\] Started filter .*texttopdf" "$C/log/error_log" || fail "job $id did not go through texttopdf"
  iconv -f UTF-8 -t UTF-8 "$doc" >/dev/null 2>&1 || fail "job $id is not UTF-8"
  grep -q "Büro" "$doc" || fail "job $id lacks \"Büro\""
  grep -q "│" "$doc" && grep -q "────" "$doc" || fail "job $id lacks the box lines"
  [ "$(tail -c 1 "$doc" | od -An -tx1 | tr -d ' ')" = 0c ] || fail "job $id does not end with its form feed"
  feeds=$(tr -cd '\f' <"$doc" | wc -c)
  pages=$(pdfinfo "$C/out/job.pdf" 2>/dev/null | sed -n 's/^Pages: *//p')
  [ "$pages" = "$feeds" ] || fail "job $id: $pages pages printed for $feeds form feeds"
  echo "job $id: $feeds pages"
}

(cd "$WORK" && "$BUILD/make_sample_data" >/dev/null) || fail "make_sample_data failed"
RECORDS=$(($(stat -c %s "$WORK/VELANOX.GEB") / 46))
[ "$RECORDS" -gt 40 ] || fail "too few sample records: $RECORDS"

# --- The overview on LPT1 with the defaults, pages of 20 records ------------------------
set_printer 1 20
start_direzar_env ""
wait_for "Gebührensumme =" 10
keys d
wait_for "Druck - Menü"
keys d
wait_job 1
wait_gone "Druck - Menü" 10
check_text_job 1
[ "$(tr -cd '\f' <"$(document 1)" | wc -c)" -eq $((RECORDS / 20 + 1)) ] || fail "overview: not $((RECORDS / 20 + 1)) pages"
[ "$(grep -c '│' "$(document 1)")" -eq "$RECORDS" ] || fail "overview: not $RECORDS record lines"

# --- An invoice: the form with 40 records, the rest on the supplement sheet --------------
{
  printf 'Rechnung vom $Datum\r\n'
  for ((i = 0; i < 40; i++)); do printf '$*\r\n'; done
  printf '$Summe\r\n'
} >"$WORK/RECHNUNG.FRM"
rm -f "$C/out/job.pdf"
keys d
wait_for "Druck - Menü"
keys r
wait_job 2
wait_gone "Druck - Menü" 10
check_text_job 2
grep -q "Beiblatt zur Telefonabrechnung" "$(document 2)" || fail "invoice without its supplement"
quit_direzar

# --- CP437 on request goes raw -------------------------------------------------------------
start_direzar_env "DIREZAR_PRINT_ENCODING=cp437"
wait_for "Gebührensumme =" 10
keys d
wait_for "Druck - Menü"
keys d
wait_job 3 raw
wait_gone "Druck - Menü" 10
grep -q "\[Job 3\] File of type application/vnd.cups-raw queued" "$C/log/error_log" || fail "CP437 job not raw"
iconv -f CP437 -t UTF-8 "$(document 3)" | grep -q "Büro" || fail "CP437 job lacks \"Büro\" in CP437"
[ "$(tr -cd '\f' <"$(document 3)" | wc -c)" -eq $((RECORDS / 20 + 1)) ] || fail "CP437 overview incomplete"
quit_direzar

echo "CUPS printing end-to-end: ok"
