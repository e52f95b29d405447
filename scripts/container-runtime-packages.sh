#!/usr/bin/env bash
# The Debian packages the command-line programs (vellumizer-export and
# vellumizer-engine) need at run time, one a line: those holding the shared
# libraries the two binaries load, and the fonts and picture libraries the
# Debian package depends on and recommends (cmake/Packaging.cmake, as the
# build folder's CPackConfig.cmake holds them; the first of alternatives).
# The window's libraries (Qt) are not among them. The Containerfile's
# runtime stage installs exactly these.
#   scripts/container-runtime-packages.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
fail() { echo "container-runtime-packages: $*" >&2; exit 1; }
[ -f "$build/CPackConfig.cmake" ] || fail "$build is not a configured build folder"

libraries=$(
  for binary in vellumizer-export vellumizer-engine; do
    [ -x "$build/bin/$binary" ] || fail "$build/bin/$binary is not built"
    ldd "$build/bin/$binary" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }'
  done | sort -u)
# Debian merged /lib into /usr/lib: dpkg knows a library by one of its paths,
# so all of them are asked at once (dpkg -S is slow to start).
owners=$(while read -r library; do
  printf '%s\n' "$library" "/usr$library" "${library#/usr}" "$(realpath "$library")"
done <<<"$libraries" | sort -u | xargs -d '\n' dpkg -S 2>/dev/null || true)

{
  while read -r library; do
    owner=$(awk -v a="$library" -v b="/usr$library" -v c="${library#/usr}" -v d="$(realpath "$library")" -F': ' \
      '$2 == a || $2 == b || $2 == c || $2 == d { sub(/:.*/, "", $1); print $1; exit }' <<<"$owners")
    [ -n "$owner" ] || fail "no package holds $library"
    echo "$owner"
  done <<<"$libraries"
  script=$(mktemp)
  trap 'rm -f "$script"' EXIT
  printf 'include("%s")\nmessage("${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${CPACK_DEBIAN_PACKAGE_RECOMMENDS}")\n' \
    "$(realpath "$build/CPackConfig.cmake")" >"$script"
  cmake -P "$script" 2>&1 | tr ',' '\n' | sed 's/|.*//; s/([^)]*)//g; s/[[:space:]]//g' | grep -v '^$'
} | sort -u
