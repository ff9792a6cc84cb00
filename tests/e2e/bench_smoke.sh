#!/usr/bin/env bash
# Every benchmark program of the build runs once, briefly
# (DIREZAR_BENCH_SHORT=1 and a minimal time per benchmark), and must end
# with exit code 0. No figure is looked at: this only keeps the benchmarks
# working.
#
#   bash tests/e2e/bench_smoke.sh BUILD_DIR
set -u

BUILD=${1:?usage: bench_smoke.sh BUILD_DIR}
BUILD=$(cd "$BUILD" && pwd)
shopt -s nullglob
benches=("$BUILD"/*_bench)
if [ ${#benches[@]} -eq 0 ]; then
  echo "no benchmark programs in $BUILD (Google Benchmark not installed?): skipped"
  exit 0
fi

WORK=$(mktemp -d "$BUILD/bench-smoke-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
failed=0
for b in "${benches[@]}"; do
  name=$(basename "$b")
  start=$(date +%s%N)
  # Each runs in a directory of its own beside the build (scratch files land there).
  mkdir -p "$WORK/$name"
  if (cd "$WORK/$name" && DIREZAR_BENCH_SHORT=1 timeout 60 "$b" --benchmark_min_time=0.01 \
      >"$WORK/$name.out" 2>&1); then
    printf 'ok   %-28s %5d ms\n' "$name" $((($(date +%s%N) - start) / 1000000))
    # A benchmark that skipped itself says so; that is shown, not judged.
    grep -h "ERROR OCCURRED" "$WORK/$name.out" | sed "s/^/     $name: /"
  else
    echo "FAIL $name (exit $?)"
    tail -20 "$WORK/$name.out"
    failed=1
  fi
done
[ "$failed" = 0 ] || { echo "FAIL: bench_smoke"; exit 1; }
echo "PASS: bench_smoke"
