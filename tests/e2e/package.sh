#!/usr/bin/env bash
# The Debian package made from a build (cpack) installs the three programs,
# their manual pages, the receiver's unit and the README; installing it makes
# the receiver's user (also in dialout) and its group-shared, set-group-ID
# working directory /var/lib/direzar; the installed programs run, the pages
# render without warnings, the unit verifies; removing and purging the
# package keep the data in the working directory.
#
#   bash tests/e2e/package.sh BUILD_DIR
#
# Installs into the system, so it runs only as root with dpkg, and never on a
# machine where the package is installed already.
set -u

BUILD=${1:?usage: package.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
skip() {
  echo "package test skipped: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
command -v dpkg >/dev/null 2>&1 || skip "dpkg is not installed"
command -v cpack >/dev/null 2>&1 || skip "cpack is not installed"
dpkg -s direzar >/dev/null 2>&1 && skip "the package direzar is installed on this machine"

TMP=$(mktemp -d /tmp/package.XXXXXX)
had_dir=0; [ -e /var/lib/direzar ] && had_dir=1
had_user=0; getent passwd direzar >/dev/null && had_user=1
had_group=0; getent group direzar >/dev/null && had_group=1
SOCKET="package_$$_$RANDOM"
cleanup() {
  tmux -L "$SOCKET" kill-server >/dev/null 2>&1
  dpkg -s direzar >/dev/null 2>&1 && dpkg -P direzar >/dev/null 2>&1
  [ "$had_dir" = 1 ] || rm -rf /var/lib/direzar
  [ "$had_user" = 1 ] || userdel direzar >/dev/null 2>&1
  [ "$had_group" = 1 ] || groupdel direzar >/dev/null 2>&1
  rm -rf "$TMP"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

(cd "$TMP" && cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$TMP" >"$TMP/cpack.log" 2>&1) ||
  { cat "$TMP/cpack.log"; fail "cpack failed"; }
DEB=$(ls "$TMP"/direzar_*.deb 2>/dev/null | head -1)
[ -n "$DEB" ] || fail "no package made"

# --- What it holds and needs ---------------------------------------------------------
files=$(dpkg -c "$DEB" | awk '$1 !~ /^d/ { print $6 }' | sort)
expected="./etc/default/direzar-empfang
./usr/bin/direzar
./usr/bin/umsetzer
./usr/lib/systemd/system/direzar-empfang.service
./usr/sbin/direzar-empfang
./usr/share/doc/direzar/README.md
./usr/share/man/man1/direzar.1.gz
./usr/share/man/man1/umsetzer.1.gz
./usr/share/man/man8/direzar-empfang.8.gz"
[ "$files" = "$expected" ] || fail "package files differ:"$'\n'"$files"
depends=$(dpkg-deb -f "$DEB" Depends)
for dep in adduser libc6 libstdc++6; do
  [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done
[ "$(dpkg-deb -f "$DEB" Recommends)" = cups-client ] || fail "does not recommend cups-client"

# --- Install ---------------------------------------------------------------------------
dpkg -i "$DEB" >"$TMP/dpkg.log" 2>&1 || { cat "$TMP/dpkg.log"; fail "dpkg -i failed"; }
[[ "$(dpkg-query -W -f='${Conffiles}' direzar)" == *"/etc/default/direzar-empfang"* ]] ||
  fail "/etc/default/direzar-empfang is not a conffile"
groups=$(id -nG direzar) || fail "no user direzar"
[[ " $groups " == *" direzar "* && " $groups " == *" dialout "* ]] || fail "direzar is in: $groups"
[ "$(id -ng direzar)" = direzar ] || fail "direzar's group is $(id -ng direzar)"
[ "$(stat -c '%U:%G %a' /var/lib/direzar)" = "direzar:direzar 2775" ] ||
  fail "/var/lib/direzar is $(stat -c '%U:%G %a' /var/lib/direzar)"

# --- The installed programs run ----------------------------------------------------------
out=$(/usr/sbin/direzar-empfang --help 2>&1) || fail "direzar-empfang --help failed"
[[ "$out" == *"EMPFANG.LOG"* && "$out" == *"--replay"* ]] || fail "direzar-empfang --help: $out"
out=$(cd "$TMP" && /usr/bin/umsetzer </dev/null 2>&1); rc=$?
[ "$rc" = 1 ] && [[ "$out" == *"UMSETZER <Quelle>[.GEB] [<Ziel>[.LOG]]"* ]] ||
  fail "umsetzer without parameters: exit $rc: $out"
out=$(cd "$TMP" && /usr/bin/direzar </dev/null 2>&1); rc=$?
[ "$rc" = 1 ] && [[ "$out" == *"Terminal"* ]] || fail "direzar without a terminal: exit $rc: $out"
if command -v tmux >/dev/null 2>&1; then
  # The parameter help on a terminal, ended by a key.
  tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
    "cd '$TMP' && /usr/bin/direzar /?; echo \$? > '$TMP/exit.code'; sleep 600"
  for ((i = 0; i < 100; i++)); do
    tmux -L "$SOCKET" capture-pane -p -t e2e | grep -q "Parameterhilfe zum Gebührenprogramm" && break
    sleep 0.05
  done
  tmux -L "$SOCKET" capture-pane -p -t e2e | grep -q "/NOCTS" || fail "direzar /? shows no help"
  tmux -L "$SOCKET" send-keys -t e2e Enter
  for ((i = 0; i < 100; i++)); do [ -s "$TMP/exit.code" ] && break; sleep 0.05; done
  [ "$(cat "$TMP/exit.code" 2>/dev/null)" = 1 ] || fail "direzar /? did not end with exit code 1"
fi

# --- Manual pages and the unit ------------------------------------------------------------
for page in /usr/share/man/man1/direzar.1.gz /usr/share/man/man1/umsetzer.1.gz \
            /usr/share/man/man8/direzar-empfang.8.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page: $warnings"
  [ "$(MANWIDTH=80 man -l "$page" 2>/dev/null | grep -c .)" -gt 20 ] || fail "man $page renders nothing"
done
UNIT=/usr/lib/systemd/system/direzar-empfang.service
if command -v systemd-analyze >/dev/null 2>&1; then
  out=$(systemd-analyze verify "$UNIT" 2>&1) || fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
  # The sandbox stays tight: an exposure above 2 means hardening went.
  exposure=$(systemd-analyze security --offline=yes "$UNIT" 2>/dev/null |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
  [ -n "$exposure" ] || fail "systemd-analyze security gave no exposure level"
  awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "exposure level $exposure"
  echo "unit exposure level: $exposure"
else
  echo "systemd-analyze is not installed: the unit is not verified"
fi
grep -qx "ExecStart=/usr/sbin/direzar-empfang \$DIREZAR_EMPFANG_OPTS" "$UNIT" || fail "ExecStart"

# --- The unit's system-call filter lets the receiver work --------------------------------
# The installed receiver takes two calls from the simulator under strace;
# every system call it made must be one the unit's filter allows (a call it
# denies fails with EPERM in the service, and only there).
if command -v strace >/dev/null 2>&1 && command -v systemd-analyze >/dev/null 2>&1 &&
   [ -x "$BUILD/pbx_sim" ] && [ -x /usr/bin/python3 ]; then
  mkdir -p "$TMP/recv"
  "$BUILD/pbx_sim" --link "$TMP/recv/COM1" -e "call G 22 0891234 3 0,36; call G 23 0891235 2 0,24; wait 60000" \
    >/dev/null 2>"$TMP/sim.err" &
  sim=$!
  for ((i = 0; i < 100; i++)); do [ -L "$TMP/recv/COM1" ] && break; sleep 0.05; done
  (cd "$TMP/recv" && DIREZAR_COM1="$TMP/recv/COM1" exec strace -f -qq -o "$TMP/trace" \
    /usr/sbin/direzar-empfang 2>"$TMP/recv.err") &
  tracer=$!
  for ((i = 0; i < 200; i++)); do
    [ "$(grep -c "Anruf gespeichert" "$TMP/recv.err" 2>/dev/null)" = 2 ] && break
    sleep 0.05
  done
  recv_pid=$(pgrep -P "$tracer" | head -1)
  kill -TERM "${recv_pid:-$tracer}"
  wait "$tracer"
  kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null
  [ "$(grep -c "Anruf gespeichert" "$TMP/recv.err")" = 2 ] || fail "the receiver stored no calls: $(cat "$TMP/recv.err")"
  systemd-analyze syscall-filter >"$TMP/groups" 2>/dev/null
  denied=$(/usr/bin/python3 - "$UNIT" "$TMP/groups" "$TMP/trace" <<'PY'
import re, sys
unit, groups_file, trace = sys.argv[1:]
groups, cur = {}, None
for line in open(groups_file):
    if line.startswith("@"):
        cur = line.split()[0]
        groups[cur] = []
    elif cur and line.strip() and not line.strip().startswith("#"):
        groups[cur].append(line.strip())
def expand(names):
    out = set()
    for n in names:
        out |= expand(groups.get(n, [])) if n.startswith("@") else {n}
    return out
allowed = set()
for line in open(unit):
    if line.startswith("SystemCallFilter="):
        value = line.split("=", 1)[1].split()
        if value[0].startswith("~"):
            allowed -= expand([value[0][1:]] + value[1:])
        else:
            allowed |= expand(value)
used = set()
for line in open(trace):
    m = re.match(r"\d+\s+([a-z0-9_]+)\(", line)
    if m:
        used.add(m.group(1))
# execve starts the program before the filter is in place.
print(" ".join(sorted(used - allowed - {"execve"})))
PY
  )
  [ -z "$denied" ] || fail "the unit's system-call filter denies what the receiver calls: $denied"
else
  echo "strace, systemd-analyze or the simulator missing: the system-call filter is not checked"
fi

# --- Removing keeps the data ----------------------------------------------------------------
printf 'record' >/var/lib/direzar/VELANOX.GEB
dpkg -r direzar >"$TMP/dpkg.log" 2>&1 || { cat "$TMP/dpkg.log"; fail "dpkg -r failed"; }
[ ! -e /usr/bin/direzar ] && [ ! -e "$UNIT" ] || fail "files left after removal"
[ -e /etc/default/direzar-empfang ] || fail "removal deleted the conffile"
dpkg -P direzar >"$TMP/dpkg.log" 2>&1 || { cat "$TMP/dpkg.log"; fail "dpkg -P failed"; }
[ ! -e /etc/default/direzar-empfang ] || fail "purge kept the conffile"
[ "$(cat /var/lib/direzar/VELANOX.GEB 2>/dev/null)" = record ] || fail "the data went with the package"

echo "package end-to-end: ok"
