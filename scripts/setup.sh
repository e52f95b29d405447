#!/usr/bin/env bash
# Installs what Vellumizer needs to build, test and run, from Debian's packages.
# Idempotent and unattended: packages already present are skipped, so a second
# run takes a second or two.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the GUI
  qt6-base-dev libgl-dev
  # the drawing engine
  libvisio-dev librevenge-dev libxml2-dev libcairo2-dev libpango1.0-dev
  libgdk-pixbuf-2.0-dev libwmf0.2-7-gtk gsfonts libemf2svg-dev librsvg2-dev libzip-dev libcli11-dev
  # metric-compatible fonts for the drawings' Arial, Times, Courier, Calibri, Cambria
  fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea fonts-dejavu-core fontconfig
  # Chinese, Japanese and Korean text in drawings
  fonts-wqy-microhei
  # PDF checks in the tests, a virtual display for GUI tests and screenshots
  poppler-utils python3 xvfb xauth
  # the engine benchmark (peak memory of a process)
  time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#packages[@]} packages present"
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: run as root (or install sudo) to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
