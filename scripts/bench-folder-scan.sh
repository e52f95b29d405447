#!/usr/bin/env bash
# Times the folder scan on a generated tree (10 000 folders, 100 000 files)
# against find on the same tree; prints files found, seconds and peak memory.
# Extra arguments go to the program (--folders N --files M --repeat R --keep).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/CMakeCache.txt ] || cmake -S . -B build >/dev/null
if ! out=$(cmake --build build --target folder-scan-bench -j "$(nproc 2>/dev/null || echo 2)" 2>&1); then
  echo "$out" >&2
  exit 1
fi
exec build/bin/folder-scan-bench "$@"
