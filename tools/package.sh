#!/usr/bin/env bash
# Builds the programs and makes the Debian package build/direzar_*.deb from
# the install rules (CPack's DEB generator; packaging/ holds its settings and
# the maintainer scripts).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target direzar umsetzer direzar-empfang man_pages
cd build && cpack -G DEB
