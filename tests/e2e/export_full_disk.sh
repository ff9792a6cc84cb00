#!/usr/bin/env bash
# The real direzar on a terminal (tmux), its working directory a small tmpfs
# that is full: the text and dBase exports fail with the DOS error box, and
# the files of an earlier export stay byte for byte as they were, with no
# temporary file beside them. Needs root for the mount; skipped without it.
#
#   bash tests/e2e/export_full_disk.sh BUILD_DIR
set -u

BUILD=${1:?usage: export_full_disk.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: end-to-end test of exports on a full disk skipped"
  exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_screen.sh"
begin_runs export_full_disk
if ! mount_tmpfs "$WORK" size=1m,mode=0755; then
  echo "no tmpfs can be mounted here (not root?): end-to-end test of exports on a full disk skipped"
  exit 0
fi
REF=$(mktemp -d /tmp/export_full_disk_ref.XXXXXX)
trap 'rm -rf "$REF"; end_runs' EXIT

(cd "$WORK" && "$BUILD/make_sample_data" >/dev/null) || fail "make_sample_data failed"

next_server
tmux -L "$SOCKET" -f /dev/null new -d -s e2e -x 80 -y 25 \
  "cd '$WORK' && '$BUILD/direzar'; echo \$? > exit.code; sleep 600"
wait_for "Gebührensumme =" 10

# Exports with the Extras menu: $1 the submenu key ("1" text, "D" dBase), $2
# the text that ends the export's window.
export_with() {
  keys E
  wait_for "Extras - Menü"
  keys E
  wait_for "D a t e n e x p o r t"
  keys "$1"
  wait_for "$2" 10
  keys Enter
  wait_gone "Extras - Menü"
  wait_for "Gebührensumme ="
}

export_with 1 "Export abgeschlossen."
export_with D "Konvertierung abgeschlossen."
cp "$WORK/VELANOX.TXT" "$WORK/VELANOX.DBF" "$REF/" || fail "the earlier exports are missing"

# The disk full but for one page: each export gets a few KiB written.
dd if=/dev/zero of="$WORK/FILL" bs=4k 2>/dev/null
truncate -s -4K "$WORK/FILL"

for key in 1 D; do
  keys E
  wait_for "Extras - Menü"
  keys E
  wait_for "D a t e n e x p o r t"
  keys "$key"
  wait_for "DOS - Fehler" 10
  wait_for "Schreibfehler auf der Diskette!"
  keys Enter
  wait_gone "DOS - Fehler"
  screen_text | grep -qF "abgeschlossen" && fail "a failed export is announced as finished"
  keys Enter
  wait_gone "Extras - Menü"
  wait_for "Gebührensumme ="
done

cmp -s "$REF/VELANOX.TXT" "$WORK/VELANOX.TXT" || fail "VELANOX.TXT is not the earlier export"
cmp -s "$REF/VELANOX.DBF" "$WORK/VELANOX.DBF" || fail "VELANOX.DBF is not the earlier export"
left=$(cd "$WORK" && ls -A | grep -c 'direzar-tmp-')
[ "$left" -eq 0 ] || fail "temporary files left: $(ls -A "$WORK")"
[ ! -f "$WORK/exit.code" ] || fail "direzar ended"
echo "export_full_disk: ok"
