#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB in build/) and checks it: lintian's
# findings are printed; the package is unpacked into a temporary folder,
# whose program must find its parts and whose engine converts a drawing;
# then apt installs it, the installed program is checked as a new user, and
# apt removes it again, leaving nothing behind (skipped with --no-apt).
# Not in the test suite: it takes a while, and apt changes the system.
#   scripts/package-deb.sh [--no-apt]
set -euo pipefail
cd "$(dirname "$0")/.."
use_apt=1
[ "${1:-}" = "--no-apt" ] && use_apt=0

as_root=(); [ "$(id -u)" -ne 0 ] && as_root=(sudo)
# lintian is only needed here.
if ! command -v lintian >/dev/null; then
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends lintian
fi

./scripts/build.sh >/dev/null
rm -f build/vellumizer_*.deb
(cd build && cpack -G DEB >/dev/null)
deb=$(ls build/vellumizer_*.deb)
echo "package: $deb ($(du -h "$deb" | cut -f1))"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends Installed-Size | sed 's/^/  /'

echo "lintian:"
lintian --info --display-info --pedantic "$deb" 2>&1 | sed 's/^/  /' || true

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"
unset VZ_ENGINE

dpkg-deb -x "$deb" "$work/unpacked"
unpacked="$work/unpacked/usr"
"$unpacked/bin/vellumizer" --check-install | sed 's/^/  /'
sample="resources/Samples/Office Floor Plan.vdx"
"$unpacked/bin/vellumizer-engine" --render "$sample" "$work/unpacked.pdf"
echo "unpacked engine: $sample -> $(head -c 8 "$work/unpacked.pdf" | head -1), $(stat -c %s "$work/unpacked.pdf") bytes"

[ "$use_apt" = 1 ] || exit 0
echo "apt install:"
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q "./$deb" 2>&1 | grep -E '^(Setting up|Processing triggers)' | sed 's/^/  /'
vellumizer --check-install | sed 's/^/  /'
vellumizer-engine --render "$sample" "$work/installed.pdf"
echo "  installed engine: $(stat -c %s "$work/installed.pdf") bytes of PDF"
grep -q 'application/vnd.visio.xml:\*\.vdx' /usr/share/mime/globs2 && echo "  the MIME database knows *.vdx"
grep -q 'vellumizer.desktop' /usr/share/applications/mimeinfo.cache 2>/dev/null && echo "  the desktop database offers Vellumizer for Visio files"
man -w vellumizer-engine >/dev/null 2>&1 && echo "  man vellumizer-engine: $(man -w vellumizer-engine)"

echo "apt remove:"
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get remove -y -q vellumizer 2>&1 | grep -E '^(Removing|Processing triggers)' | sed 's/^/  /'
left=$(dpkg -L vellumizer 2>/dev/null || true)
[ -z "$left" ] && [ ! -e /usr/bin/vellumizer ] && [ ! -e /usr/share/vellumizer ] && echo "  nothing left behind" ||
  { echo "  left behind: $left /usr/share/vellumizer" >&2; exit 1; }
grep -q 'application/vnd.visio.xml' /usr/share/mime/globs2 && { echo "  the MIME type stayed" >&2; exit 1; }
echo "  the MIME type is gone again"
