#!/usr/bin/env bash
# Installs the build into a temporary staging folder (DESTDIR) and checks the
# tree: every file in its place, the desktop files valid by their own tools,
# and the installed program, as a new user with no settings, finding its
# engine, its own files and the PDF writer printer, also once the tree has
# moved elsewhere. Then the window starts offscreen and the engine converts a
# shipped sample.
#   check-installed-tree.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "installed tree: $*" >&2; exit 1; }
for tool in desktop-file-validate appstreamcli xmllint update-mime-database; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run ./scripts/setup.sh"
done

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
root="$work/stage/usr"
share="$root/share"

# The laid-out tree.
expected=(
  bin/vellumizer bin/vellumizer-engine
  share/vellumizer/x/o.cjs share/vellumizer/HAND-M.CUR share/vellumizer/drag.ico
  share/vellumizer/printers.conf share/vellumizer/fonts/vellumizer-fonts.conf
  share/applications/vellumizer.desktop
  share/mime/packages/vellumizer.xml
  share/metainfo/com.ombrelyn.vellumizer.metainfo.xml
  share/icons/hicolor/scalable/apps/vellumizer.svg
  share/doc/vellumizer/copyright share/doc/vellumizer/changelog.gz
  share/doc/vellumizer/examples/kubernetes/vellumizer-export-job.yaml
  share/doc/vellumizer/examples/slurm/vellumizer-export.sbatch
)
for size in 16 22 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/vellumizer.png"); done
for page in "$source"/doc/man/*.1; do expected+=("share/man/man1/$(basename "$page").gz"); done
for sample in "$source"/resources/Samples/*; do expected+=("share/vellumizer/Samples/$(basename "$sample")"); done
for f in "${expected[@]}"; do [ -f "$root/$f" ] || fail "$f is missing"; done
binaries="vellumizer vellumizer-engine"
[ -x "$build/bin/vellumizer-export" ] && binaries="vellumizer vellumizer-engine vellumizer-export"
[ "$(ls "$root/bin" | sort | xargs)" = "$(echo $binaries | tr ' ' '\n' | sort | xargs)" ] ||
  fail "bin/ holds $(ls "$root/bin" | xargs), expected $binaries (no tests, no benchmarks)"
for b in $binaries; do [ -x "$root/bin/$b" ] || fail "bin/$b cannot be run"; done
for size in 16 22 24 32 48 64 128 256; do
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  dims=$(od -An -tu1 -j16 -N8 "$share/icons/hicolor/${size}x${size}/apps/vellumizer.png" |
         awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done

# Each desktop file by the tool made for it (hints are not failures: the
# launcher is meant to sit under both Graphics and Office).
desktop-file-validate "$share/applications/vellumizer.desktop" | grep -v ': hint: ' && fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/com.ombrelyn.vellumizer.metainfo.xml" >"$work/as.log" 2>&1 ||
  { cat "$work/as.log" >&2; fail "appstreamcli validate"; }
xmllint --noout "$share/mime/packages/vellumizer.xml"
# The engine's font rules, by fontconfig's own grammar.
# (Its document type names no file, which xmllint mentions: only a failure shows the log.)
xmllint --noout --dtdvalid /usr/share/xml/fontconfig/fonts.dtd "$share/vellumizer/fonts/vellumizer-fonts.conf" 2>"$work/fc.log" ||
  { cat "$work/fc.log" >&2; fail "the font rules do not follow fontconfig's grammar"; }
# Built into a database together with the system's own definitions, the
# types land as meant and nothing is reported (no fsync: a throw-away copy).
mkdir -p "$work/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$share/mime/packages/vellumizer.xml" "$work/mime/packages/"
PKGSYSTEM_ENABLE_FSYNC=0 XDG_DATA_HOME="$work" update-mime-database "$work/mime" >"$work/mime.log" 2>&1 || { cat "$work/mime.log" >&2; fail "update-mime-database"; }
[ ! -s "$work/mime.log" ] || { cat "$work/mime.log" >&2; fail "update-mime-database complained"; }
for pattern in vdx vtx vsx; do
  grep -q ":application/vnd.visio.xml:\*\.$pattern$" "$work/mime/globs2" || fail "*.$pattern is not application/vnd.visio.xml"
done
grep -q "^http://schemas.microsoft.com/visio/2003/core VisioDocument application/vnd.visio.xml$" "$work/mime/XMLnamespaces" ||
  fail "the VisioDocument root element is not application/vnd.visio.xml"
grep -q "^application/vnd.ms-visio.viewer application/vnd.visio.xml$" "$work/mime/aliases" || fail "the alias is missing"
for type in $(sed -n 's/^MimeType=//p' "$share/applications/vellumizer.desktop" | tr ';' ' '); do
  grep -q "^$type$" "$work/mime/types" || fail "the launcher names $type, which no definition has"
done

# A new user: no settings, no printer of their own.
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
unset VZ_ENGINE
check() {  # check PREFIX: the installed program finds every part under PREFIX
  local prefix=$1 report
  report=$("$prefix/bin/vellumizer" --check-install) || { echo "$report" >&2; fail "--check-install under $prefix"; }
  for line in "engine: $prefix/bin/vellumizer-engine: ok" "skin: $prefix/share/vellumizer/x/o.cjs: ok" \
              "printer: Ombrelyn PDF Writer: ok"; do
    grep -qxF "$line" <<<"$report" || { echo "$report" >&2; fail "no line '$line'"; }
  done
}
check "$root"
mkdir -p "$work/moved"
mv "$work/stage/usr" "$work/moved/opt"
root="$work/moved/opt"
check "$root"
[ ! -e "$XDG_CONFIG_HOME/vellumizer/printers.conf" ] || fail "the check wrote the user's printer list"

# The engine's one-shot mode on a shipped sample.
sample=$(ls "$root"/share/vellumizer/Samples/*.vdx | head -1)
"$root/bin/vellumizer-engine" --render "$sample" "$work/sample.pdf"
[ "$(head -c 5 "$work/sample.pdf")" = "%PDF-" ] || fail "the engine wrote no PDF"

# The window, offscreen, with a drawing from the command line: it starts the
# engine, finds the printer (a missing one would show its instructions and
# wait), shows and saves its picture. An empty PATH keeps the one start in a
# hundred that visits the home page from opening a browser.
mkdir "$work/empty"
QT_QPA_PLATFORM=offscreen VELLUMIZER_SCREENSHOT="$work/window.png" \
  timeout 60 env PATH="$work/empty" "$root/bin/vellumizer" "$sample" >"$work/window.log" 2>&1 ||
  { cat "$work/window.log" >&2; fail "the window did not start and close"; }
[ -s "$work/window.png" ] || fail "the window showed no picture"
echo "installed tree: ok"
