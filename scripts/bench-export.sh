#!/usr/bin/env bash
# Exports the shared corpus (or the folder given) through the real engine with
# the export run's own logic and no window, and prints per drawing and in total
# the time beyond the one-second settle pause. Target: median <= 150 ms.
#   scripts/bench-export.sh [--timeout SECONDS] [--keep OUTPUT_FOLDER] [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh >/dev/null
if [ ! -x build/bin/export-bench ]; then
  echo "bench-export: build/bin/export-bench was not built" >&2
  exit 1
fi
exec build/bin/export-bench "$@"
