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
# Independent dBase readers for the tests of the .DBF files (dbfdump of
# shapelib, python3-dbf, pgdbf); the tests skip without them, so a failure here is
# not fatal.
peers=()
for pkg in shapelib python3-dbf pgdbf; do
  dpkg -s "$pkg" >/dev/null 2>&1 || peers+=("$pkg")
done
if [ ${#peers[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${peers[@]}"; } ||
    echo "install-deps: dBase readers not installed; their tests will skip" >&2
fi
