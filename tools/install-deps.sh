#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
need=()
for pkg in cmake g++ make libgtest-dev libbenchmark-dev tmux; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
# Optional peers that some tests compare against; those tests skip without
# them, so a failure here stops nothing:
#   strace             fault injection (kills and errors at an exact system call)
#   clang, libFuzzer   the fuzz harnesses (tools/fuzz.sh; the runtime's package
#                      is named after the clang version)
#   shapelib, python3-dbf, pgdbf
#                      independent dBase readers for the .DBF files
#   python3-serial     an independent RFC 2217 client and server
#   python3            the independent PBX peer of tests/e2e/full_store.sh
#   coreutils          `sum -r` for the BSD checksum (always there on Debian)
peers=()
for pkg in strace shapelib python3-dbf pgdbf python3-serial python3; do
  dpkg -s "$pkg" >/dev/null 2>&1 || peers+=("$pkg")
done
command -v clang++ >/dev/null || peers+=(clang)
if ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
  for pkg in libclang-rt-14-dev libclang-rt-dev; do
    if apt-cache show "$pkg" >/dev/null 2>&1; then peers+=("$pkg"); break; fi
  done
fi
if [ ${#peers[@]} -gt 0 ]; then
  { $SUDO apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${peers[@]}"; } ||
    echo "install-deps: ${peers[*]} not all installed; their checks are skipped" >&2
fi
