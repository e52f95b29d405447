#!/usr/bin/env bash
# Configures (once) and builds into build/; binaries land in build/bin.
# Under CI (CI=true) warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f build/CMakeCache.txt ] || ! grep -q "^VZ_WERROR:BOOL=$werror$" build/CMakeCache.txt; then
  cmake -S . -B build -DVZ_WERROR=$werror >/dev/null
fi
cmake --build build -j "$jobs"

# Registers the PDF writer printer for this user (idempotent).
if [ -x build/bin/vellumizer-engine ]; then
  build/bin/vellumizer-engine --install-printer >/dev/null
fi
