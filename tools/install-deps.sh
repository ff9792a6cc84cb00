#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# The build's packages must install; a peer that does not is named loudly at
# the end (its tests then skip and say why), and the script still succeeds,
# so that one package missing from a mirror does not stop every test.
set -euo pipefail
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo

# The build, the unit tests and the terminal end-to-end tests.
required=(
  cmake
  g++
  libbenchmark-dev
  libgtest-dev
  make
  tmux
)
# Independent peers the tests compare against, and the tools of the package
# and printing tests. One package a line, in name order.
peers=(
  clang             # the fuzz harnesses (tools/fuzz.sh)
  coreutils         # sum -r, the BSD checksum
  cups-client       # lp, lpadmin, lpstat: printing through CUPS
  cups-daemon       # cupsd of the CUPS printing test
  cups-filters      # CUPS's text filter and its generic PDF driver
  dpkg-dev          # dpkg-shlibdeps: the Debian package's dependencies
  fp-compiler       # Free Pascal: Real48 and the layout of DIREZAR.DAT
  fp-units-rtl
  gnumeric          # ssconvert reads the text exports as a spreadsheet does
  man-db            # man --warnings for the manual pages
  pgdbf             # dBase readers for the .DBF files
  poppler-utils     # pdfinfo counts the printed pages
  python3           # csv module; RFC 2217 peer
  python3-dbf
  python3-serial    # pyserial, an independent RFC 2217 client and server
  shapelib          # dbfdump
  strace            # fault injection: kills and errors at an exact system call
  systemd           # systemd-analyze verify and security for the unit
)

missing() {
  local pkg
  for pkg in "$@"; do dpkg -s "$pkg" >/dev/null 2>&1 || echo "$pkg"; done
}
apt_install() {
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$@"
}
updated=0
update() {
  [ "$updated" = 1 ] && return 0
  updated=1
  $SUDO apt-get update -qq || echo "install-deps: apt-get update failed" >&2
}

mapfile -t need < <(missing "${required[@]}")
if [ ${#need[@]} -gt 0 ]; then
  update
  apt_install "${need[@]}"
fi

mapfile -t need < <(missing "${peers[@]}")
# libFuzzer's runtime is named after the clang version.
if ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
  update
  for pkg in libclang-rt-14-dev libclang-rt-dev; do
    if apt-cache show "$pkg" >/dev/null 2>&1; then need+=("$pkg"); break; fi
  done
fi
failed=()
if [ ${#need[@]} -gt 0 ]; then
  update
  # All at once; where that fails, one by one, so that one package that
  # cannot be had keeps none of the others out.
  if ! apt_install "${need[@]}"; then
    for pkg in "${need[@]}"; do apt_install "$pkg" || failed+=("$pkg"); done
  fi
fi
# The tests call Free Pascal as /usr/bin/fpc, a link its package makes through
# the alternatives system; an image that lost the link gets it back.
if [ ! -x /usr/bin/fpc ]; then
  fpc_binary=$(ls /usr/bin/*-linux-gnu-fpc-* /usr/bin/fpc-[0-9]* 2>/dev/null | head -1 || true)
  if [ -n "$fpc_binary" ]; then
    $SUDO update-alternatives --install /usr/bin/fpc fpc "$fpc_binary" 100 >/dev/null || true
  fi
fi

# What the tests look for, whatever the packages are called.
absent=("${failed[@]}")
for cmd in clang++ cupsd dbfdump fpc iconv lp lpadmin man pdfinfo pgdbf ssconvert strace \
           systemd-analyze tmux; do
  command -v "$cmd" >/dev/null 2>&1 || [ -x "/usr/sbin/$cmd" ] || absent+=("command $cmd")
done
for module in dbf serial; do
  /usr/bin/python3 -c "import $module" >/dev/null 2>&1 || absent+=("python3 module $module")
done
if [ ${#absent[@]} -gt 0 ]; then
  {
    echo "########################################################################"
    echo "install-deps: NOT INSTALLED: ${absent[*]}"
    echo "install-deps: the tests that need them are skipped"
    echo "########################################################################"
  } >&2
fi
exit 0
