#!/usr/bin/env bash
# Builds the programs, prepares run/ with sample data and starts direzar there.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs" --target direzar umsetzer make_sample_data ui_demo
mkdir -p run
if [ -x build/direzar ]; then
  if [ -x build/make_sample_data ] && [ ! -e run/DIREZAR.DAT ]; then
    (cd run && ../build/make_sample_data)
  fi
  cd run && exec ../build/direzar "$@"
else
  exec build/ui_demo "$@"
fi
