#!/usr/bin/env bash
# The reception log across a full disk: the real direzar on a terminal (tmux)
# receives calls from the PBX simulator on a pseudo-terminal as COM1, in a
# working directory on a small tmpfs. The disk is full when the first call
# arrives; room comes back; more calls follow, and the program is killed and
# started again. For the dBase log (GEB-PROT.DBF) and the text log
# (GEB-PROT.TXT) alike, every call stored in the charge file must then be in
# the log once and in order, the table must read as a whole dBase table, and
# the text log must begin with its heading.
#
# Without root the test runs itself again in a user and mount namespace
# (unshare), where a tmpfs can be mounted too.
#
#   bash tests/e2e/reception_log_full_disk.sh BUILD_DIR
set -u

BUILD=${1:?usage: reception_log_full_disk.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: reception log full disk test skipped"
  exit 0
fi

# A tmpfs is needed for a disk that really fills up and empties again.
PROBE=$(mktemp -d /tmp/rlog_probe.XXXXXX)
if mount -t tmpfs -o size=64k tmpfs "$PROBE" 2>/dev/null; then
  umount "$PROBE"
  rmdir "$PROBE"
else
  rmdir "$PROBE"
  if [ -z "${RLOG_IN_NAMESPACE:-}" ] && command -v unshare >/dev/null 2>&1 &&
    unshare -r -m true 2>/dev/null; then
    # Inside, the user is root to tmux too: its socket directory must be one
    # of the namespace's own.
    TMUX_TMPDIR=$(mktemp -d /tmp/rlog_tmux.XXXXXX) RLOG_IN_NAMESPACE=1 exec unshare -r -m bash "$0" "$@"
  fi
  echo "no tmpfs can be mounted (not root, no user namespaces): reception log full disk test skipped"
  exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs rlog
SIM_PID=
cleanup() {
  exec 3>&- 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  end_runs
  [ -n "${RLOG_IN_NAMESPACE:-}" ] && rm -rf "$TMUX_TMPDIR"
}
trap cleanup EXIT

DISK="$WORK/disk"
mount_tmpfs "$DISK" size=256k || fail "the tmpfs could not be mounted"

# The numbers of the records of a charge file, one per line.
numbers() { perl -e 'open F, "<", shift or exit; local $/ = \46; while (<F>) { print unpack("x22 Z16", $_), "\n" }' "$1"; }
stored() { { numbers "$RUN/VELANOX.GEB"; numbers "$RUN/DIREZAR.LOG"; } | grep '^0555'; }
# The RUFNUMMER of every counted row of GEB-PROT.DBF; fails on a table whose
# header does not describe the file (no table, a cut one, a wrong layout).
dbf_numbers() {
  perl -e '
    open F, "<", shift or die "no table\n"; binmode F; local $/; my $b = <F>;
    die "shorter than a header\n" if length($b) < 33;
    my ($v, $n, $hl, $rl) = unpack("C x3 V v v", $b);
    die "version $v\n" unless $v == 3;
    die "record length $rl\n" unless $rl == 124 && $hl == 385;
    die "rows beyond the file\n" if $hl + $n * $rl > length($b);
    die "no end mark behind the rows\n" unless substr($b, $hl + $n * $rl, 1) eq "\x1a";
    for my $i (0 .. $n - 1) {
      my $num = substr($b, $hl + $i * $rl + 52, 25); $num =~ s/ +$//; print "$num\n";
    }' "$RUN/GEB-PROT.DBF"
}
# The number column of every line of GEB-PROT.TXT after the heading; fails
# when the first line is not the heading.
txt_numbers() {
  perl -e '
    open F, "<", shift or die "no log\n"; binmode F; my @l = <F>;
    die "no heading: $l[0]" unless @l && $l[0] eq "Typ;Tln;Zeit;Datum;Name;Rufnummer.;TE;Betrag;KWZ;Projekt\r\n";
    for (@l[1 .. $#l]) { die "not a whole line: $_\n" unless /\r\n$/; my @f = split /;/; print "$f[5]\n" }' \
    "$RUN/GEB-PROT.TXT"
}

sim_start() {
  rm -f "$WORK/sim.in"
  mkfifo "$WORK/sim.in"
  "$BUILD/pbx_sim" --link "$RUN/COM1" --scenario "$WORK/sim.in" >/dev/null 2>>"$WORK/sim.err" &
  SIM_PID=$!
  exec 3>"$WORK/sim.in"
  local i
  for ((i = 0; i < 100; i++)); do [ -L "$RUN/COM1" ] && return 0; sleep 0.05; done
  fail "the simulator made no COM1"
}
sim_stop() {
  exec 3>&-
  kill "$SIM_PID" 2>/dev/null
  wait "$SIM_PID" 2>/dev/null
  SIM_PID=
}
calls() { local i; for ((i = $1; i <= $2; i++)); do printf 'call G 23 0555%06d 1 0,12\n' "$i"; done >&3; }
app_start() {
  next_server
  tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
    "cd '$RUN' && DIREZAR_COM1='$RUN/COM1' exec '$BUILD/direzar' /GORTS"
}
app_pid() { tmux -L "$SOCKET" display -p -t e2e '#{pane_pid}'; }
ready() {
  local i
  for ((i = 0; i < 200; i++)); do
    screen_text | grep -qF "Quit  │ Drucken" && return 0
    sleep 0.05
  done
  fail "the program did not come up"
}
close_boxes() { screen_text | grep -qF -e "Fehler - Hinweis" -e "DOS - Fehler" && keys x; }
# Waits up to $2 seconds until call $1 is stored, closing boxes on the way.
settle() {
  local want i
  want=$(printf '0555%06d' "$1")
  for ((i = 0; i < $2 * 10; i++)); do
    stored | grep -qx "$want" && return 0
    ((i % 5 == 4)) && close_boxes
    sleep 0.1
  done
  return 1
}
# The log's numbers equal the stored calls 1..$2, each once and in order.
check_log() {  # KIND LAST WHEN
  local reader=$1_numbers expected got
  expected=$(for ((i = 1; i <= $2; i++)); do printf '0555%06d\n' "$i"; done)
  [ "$(stored)" = "$expected" ] || fail "$1 $3: the charge file holds $(stored | wc -l) of $2 calls"
  got=$($reader 2>&1) || fail "$1 $3: the log does not read: $got"
  [ "$got" = "$expected" ] || fail "$1 $3: the log holds $(echo "$got" | grep -c 0555) rows, not calls 1..$2 once in order: $got"
  echo "$1 log $3: $2 of $2 calls logged once, in order"
}

# One run per kind of log: 1 dBase, 2 text.
for kind in dbf txt; do
  RUN="$DISK/$kind"
  mkdir -p "$RUN"
  [ "$kind" = dbf ] && setting=1 || setting=2
  (cd "$RUN" && "$BUILD/make_sample_data" --port 1 --reception-log "$setting" >/dev/null && : >VELANOX.GEB) ||
    fail "make_sample_data failed"
  sim_start
  app_start
  ready
  # The disk is full when the first call comes.
  dd if=/dev/zero of="$DISK/FILLER" bs=4k >/dev/null 2>&1
  calls 1 1
  wait_for "DOS - Fehler" 10
  rm -f "$DISK/FILLER"
  calls 2 5
  settle 5 40 || fail "$kind: the calls were not stored once there was room"
  # The log's rows follow their records; both are written by now.
  for ((i = 0; i < 50; i++)); do $kind"_numbers" 2>/dev/null | grep -qx 0555000005 && break; sleep 0.1; done
  check_log "$kind" 5 "after a full disk"
  # A later run goes on with the same log. The simulator starts again too:
  # a pseudo-terminal once opened exclusively stays so while its master
  # lives, and only root may open it again.
  kill -KILL "$(app_pid)"
  sim_stop
  sim_start
  app_start
  ready
  calls 6 7
  settle 7 20 || fail "$kind: the calls after the restart were not stored"
  for ((i = 0; i < 50; i++)); do $kind"_numbers" 2>/dev/null | grep -qx 0555000007 && break; sleep 0.1; done
  check_log "$kind" 7 "in the next run"
  kill -KILL "$(app_pid)"
  sim_stop
done
echo "PASS: reception_log_full_disk"
