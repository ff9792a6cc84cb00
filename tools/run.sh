#!/usr/bin/env bash
# Builds the programs, prepares run/ with sample data and starts direzar there,
# receiving live on COM1 from the PBX simulator (a call every few seconds).
# With DIREZAR_COM1 set (a real PBX, e.g. /dev/ttyUSB0) no simulator starts.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target direzar umsetzer make_sample_data ui_demo pbx_sim
mkdir -p run
if [ ! -x build/direzar ]; then
  exec build/ui_demo "$@"
fi
if [ ! -e run/DIREZAR.DAT ]; then
  (cd run && ../build/make_sample_data --port 1)
fi
if [ -n "${DIREZAR_COM1:-}" ]; then
  cd run && exec ../build/direzar "$@"
fi
# The simulator's messages go beside the build, not into run/: direzar takes
# every *.LOG there for a record log (an earlier run.sh left one there).
rm -f run/pbx_sim.log
build/pbx_sim --link "$PWD/run/COM1" --every "${PBX_SIM_EVERY:-4}" >/dev/null 2>build/pbx_sim.messages &
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -L run/COM1 ] && break; sleep 0.05; done
# No cable to move on a simulator: RTS goes on without the cable dialog.
cd run && DIREZAR_COM1="$PWD/COM1" ../build/direzar /GORTS "$@"
