#!/usr/bin/env bash
# Starts the program under a virtual display with a few drawings in the list
# and saves a picture of the main window (default: build/screenshot.png).
# Uses a throw-away settings folder, so your own settings stay untouched.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshot.png}")
[ -x build/bin/vellumizer ] || { echo "screenshot: build first (./scripts/build.sh)" >&2; exit 1; }

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
samples="$PWD/build/bin/Samples"
list=""
for f in "$samples"/*; do [ -f "$f" ] && list+="$f"$'\n'; done
list+="/home/user/Drawings/Plant Layout.vsdx"$'\n'"/home/user/Drawings/Network – Floor 2.vsd"

# The throw-away settings folder needs the PDF writer too, or its
# installation instructions would wait for an answer.
XDG_CONFIG_HOME="$config" build/bin/vellumizer-engine --install-printer >/dev/null

XDG_CONFIG_HOME="$config" VELLUMIZER_PRELOAD_LIST="$list" VELLUMIZER_SCREENSHOT="$out" \
  timeout 60 xvfb-run -a -s "-screen 0 1024x768x24" build/bin/vellumizer
[ -s "$out" ] || { echo "screenshot: no picture was saved" >&2; exit 1; }
echo "screenshot: $out"
