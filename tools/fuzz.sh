#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang into build-fuzz and runs
# each for a while: bash tools/fuzz.sh [SECONDS_EACH [HARNESS...]].
# The committed seeds (fuzz/corpus/NAME) are only read; what the fuzzer adds
# goes to build-fuzz/corpus/NAME and findings to build-fuzz/findings/.
# Exit status 0 when no harness found anything, 1 on a finding, 77 when clang
# or its libFuzzer runtime is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
shift || true

if ! command -v clang++ >/dev/null ||
   ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
     clang++ -fsanitize=fuzzer,address,undefined -x c++ - -o /dev/null 2>/dev/null; then
  echo "fuzz: clang++ with libFuzzer not installed, skipped"
  exit 77
fi

jobs=$(nproc 2>/dev/null || echo 2)
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDIREZAR_BUILD_FUZZERS=ON -DDIREZAR_BUILD_TESTS=OFF -DDIREZAR_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzzers -j "$jobs" >/dev/null

if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for src in fuzz/*_fuzz.cc; do names+=("$(basename "$src" _fuzz.cc)"); done
fi

# Inputs up to the size the files of a harness reach (a directory is two
# files of about 13 KB; a log import wants more than the 1200 records the
# store holds).
max_len() {
  case "$1" in
    directory_file) echo 30000 ;;
    log_import) echo 60000 ;;
    config_file | converter) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

mkdir -p build-fuzz/findings build-fuzz/logs
run_one() {
  local name=$1 root=$PWD
  mkdir -p "build-fuzz/corpus/$name"
  # Absolute paths: the harnesses work in a directory of their own.
  "$root/build-fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$name")" -print_final_stats=1 \
    -artifact_prefix="$root/build-fuzz/findings/${name}-" \
    "$root/build-fuzz/corpus/$name" "$root/fuzz/corpus/$name" >"build-fuzz/logs/$name.log" 2>&1
}

# At most as many harnesses at once as there are cores.
pids=()
status=0
for name in "${names[@]}"; do
  run_one "$name" &
  pids+=("$!:$name")
  if [ ${#pids[@]} -ge "$jobs" ]; then
    entry=${pids[0]}; pids=("${pids[@]:1}")
    wait "${entry%%:*}" || { echo "fuzz: ${entry#*:} FOUND A FAULT (build-fuzz/logs/${entry#*:}.log)"; status=1; }
  fi
done
for entry in "${pids[@]}"; do
  wait "${entry%%:*}" || { echo "fuzz: ${entry#*:} FOUND A FAULT (build-fuzz/logs/${entry#*:}.log)"; status=1; }
done
for name in "${names[@]}"; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/logs/$name.log" | tail -1)
  echo "fuzz: $name ${runs:-?} executions in ${seconds}s"
done
if [ "$status" != 0 ]; then
  for name in "${names[@]}"; do
    grep -q 'FUZZ CHECK FAILED\|ERROR: \|SUMMARY: ' "build-fuzz/logs/$name.log" || continue
    echo "--- $name:"
    grep -v '^#\|^INFO' "build-fuzz/logs/$name.log" | head -40
  done
fi
exit "$status"
