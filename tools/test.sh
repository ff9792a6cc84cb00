#!/usr/bin/env bash
# Builds everything and runs every test (unit tests, terminal end-to-end tests
# and, when clang is installed, a short run of each fuzz harness).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIREZAR_BUILD_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
# The fuzz harnesses, a short run of each, when clang and libFuzzer are there.
rc=0; bash tools/fuzz.sh 15 || rc=$?
[ "$rc" = 0 ] || [ "$rc" = 77 ] || exit "$rc"
