#!/usr/bin/env bash
# Installs what Vellumizer needs to build, test and run, from Debian's packages,
# and fetches Debian's libvisio source into .deps/ (the engine links its own
# patched build of it, see third_party/libvisio/README.md).
# Idempotent and unattended: what is already present is skipped, so a second
# run takes a second or two.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain and test frameworks
  build-essential cmake pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the GUI
  qt6-base-dev libgl-dev
  # the drawing engine
  libvisio-dev librevenge-dev libxml2-dev libcairo2-dev libpango1.0-dev
  libgdk-pixbuf-2.0-dev gsfonts libzip-dev libcli11-dev
  # fetching and building the engine's own libvisio (third_party/libvisio)
  dpkg-dev patch gperf libboost-dev libicu-dev libxml2-dev zlib1g-dev
  # metric-compatible fonts for the drawings' Arial, Times, Courier, Calibri,
  # Cambria; Roboto, which drawings name as it is
  fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea fonts-dejavu-core fontconfig
  fonts-roboto-unhinted
  # Chinese, Japanese and Korean text in drawings (Greek, Cyrillic, Hebrew and
  # Arabic come from DejaVu and Liberation, above), Thai and Devanagari;
  # resources/fonts/vellumizer-fonts.conf maps the drawings' typefaces to these
  fonts-wqy-microhei fonts-tlwg-loma-ttf fonts-lohit-deva
  # PDF checks in the tests, a virtual display for GUI tests and screenshots
  poppler-utils python3 xvfb xauth
  # the cluster examples' check (tests/batch/check-deploy.py reads the Kubernetes manifest)
  python3-yaml
  # the engine benchmark (peak memory of a process)
  time
  # the batch command's JSON Lines report (its options use libcli11-dev, above)
  nlohmann-json3-dev
  # the batch command's allocator (tcmalloc)
  libgoogle-perftools-dev
  # SHA-256 of drawings (their content, whatever their path)
  libssl-dev
  # summarize --compare-with draws PDFs to compare them; the review page's
  # test and benchmark open it in a real browser
  libpoppler-glib-dev chromium
  # the installed tree's check: the validators of the desktop entry, the
  # software centres' description and the file types
  desktop-file-utils appstream libxml2-utils shared-mime-info
)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done

  if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all ${#packages[@]} packages present"
    return
  fi

  local as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: run as root (or install sudo) to install: ${missing[*]}" >&2; exit 1; }
    as_root=(sudo)
  fi

  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Debian's libvisio source, as the user running this (no root needed). apt
# works from a private sources list, index and cache under .deps/apt, so the
# system's apt configuration and state stay untouched; apt checks the files
# against the signed index and dpkg-source against the .dsc checksums.
fetch_libvisio_source() {
  local version=0.1.7-1 deps=.deps
  local dir="$deps/libvisio-$version"
  if [ -f "$dir/.unpacked" ]; then
    echo "setup: libvisio $version source present"
    return
  fi
  local apt_dir="$deps/apt" uri key
  # The same mirror and key as the system's Debian entry.
  uri=$(awk '/^URIs:/ && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  key=$(awk '/^Signed-By:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  uri=${uri:-http://deb.debian.org/debian}
  key=${key:-/usr/share/keyrings/debian-archive-keyring.gpg}
  rm -rf "$apt_dir" "$dir"
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/src"
  echo "deb-src [signed-by=$key] $uri bookworm main" > "$apt_dir/sources.list"
  local apt_opts=(-o "Dir::Etc::SourceList=$PWD/$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$PWD/$apt_dir/parts"
                  -o "Dir::State::Lists=$PWD/$apt_dir/lists" -o "Dir::Cache=$PWD/$apt_dir/cache"
                  -o APT::Sandbox::User="$(id -un)")
  echo "setup: fetching Debian's libvisio $version source"
  apt-get "${apt_opts[@]}" update -qq
  (cd "$apt_dir/src" && apt-get "${apt_opts[@]}" source -qq --download-only "libvisio=$version")
  # apt has checked the .dsc against the signed index; the uploader's own
  # signature would need debian-keyring, so dpkg-source's warning about it is
  # only shown when unpacking fails.
  local log
  if ! log=$(dpkg-source -x "$apt_dir/src/libvisio_$version.dsc" "$dir" 2>&1); then
    echo "$log" >&2
    exit 1
  fi
  touch "$dir/.unpacked"
  rm -rf "$apt_dir/lists" "$apt_dir/cache" "$deps"/libvisio_*.orig.tar.*
}

install_packages
fetch_libvisio_source
