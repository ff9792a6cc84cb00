#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
need=()
for pkg in cmake g++ make libgtest-dev libbenchmark-dev tmux; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
# Optional peers: strace (fault injection in an umsetzer test), clang and its
# libFuzzer runtime for the fuzz harnesses (tools/fuzz.sh; the runtime's
# package is named after the clang version). Without them those checks are
# skipped, so a failure here stops nothing.
fuzz_need=()
command -v strace >/dev/null || fuzz_need+=(strace)
command -v clang++ >/dev/null || fuzz_need+=(clang)
if ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
  for pkg in libclang-rt-14-dev libclang-rt-dev; do
    if apt-cache show "$pkg" >/dev/null 2>&1; then fuzz_need+=("$pkg"); break; fi
  done
fi
if [ ${#fuzz_need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  { $SUDO apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${fuzz_need[@]}"; } ||
    echo "install-deps: ${fuzz_need[*]} not installed; their checks are skipped" >&2
fi
