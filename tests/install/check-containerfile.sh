#!/usr/bin/env bash
# The container image (Containerfile): built and tried where podman or
# buildah can build; otherwise its steps are checked against the build's
# own: the build stage runs the project's scripts on the Debian release
# they are written for, installs as the package does, and the runtime stage
# holds the two command-line programs, the packages they load (worked out
# here from this build, as the image works them out from its own) and a user
# without privileges.
#   check-containerfile.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
file="$source/Containerfile"
fail() { echo "Containerfile: $*" >&2; exit 1; }

builder=
for tool in podman buildah; do
  if command -v "$tool" >/dev/null && "$tool" info >/dev/null 2>&1; then builder=$tool; break; fi
done
if [ -n "$builder" ]; then
  tag="localhost/vellumizer-test:$$"
  if [ "$builder" = podman ]; then
    podman build -q -t "$tag" -f "$file" "$source" >/dev/null
    podman run --rm "$tag" vellumizer-export --version | grep -q '^vellumizer-export ' || fail "the image's command"
    [ "$(podman run --rm "$tag" id -u)" != 0 ] || fail "the image runs as root"
    podman rmi -f "$tag" >/dev/null
  else
    buildah bud -q -t "$tag" -f "$file" "$source" >/dev/null
    buildah rmi -f "$tag" >/dev/null
  fi
  echo "Containerfile: built with $builder"
  exit 0
fi

# Without a builder: the steps, stage by stage.
stage() { awk -v name="$1" '/^FROM / { on = ($0 ~ (" AS " name "$")) } on' "$file"; }
build_stage=$(stage build)
runtime_stage=$(stage runtime)
[ -n "$build_stage" ] && [ -n "$runtime_stage" ] || fail "a build and a runtime stage"
release=$(grep -o 'bookworm' "$source/scripts/setup.sh" | head -1)
[ "$release" = bookworm ] || fail "scripts/setup.sh no longer names bookworm: check the stages' Debian"
grep -q '^FROM docker.io/library/debian:12 AS build$' <<<"$build_stage" || fail "the build stage is not Debian 12"
grep -q '^FROM docker.io/library/debian:12-slim AS runtime$' <<<"$runtime_stage" || fail "the runtime stage is not Debian 12"
grep -q './scripts/setup.sh && ./scripts/build.sh' <<<"$build_stage" || fail "the build stage does not use the project's scripts"
grep -q 'cmake --install build --prefix /usr --strip' <<<"$build_stage" || fail "the build stage does not install as the package does"
grep -q 'scripts/container-runtime-packages.sh build' <<<"$build_stage" || fail "the runtime packages are not worked out"
grep -q '^COPY --from=build /stage/usr/bin/vellumizer-export /stage/usr/bin/vellumizer-engine /usr/bin/$' <<<"$runtime_stage" ||
  fail "the runtime stage does not take exactly the two command-line programs"
grep -q 'apt-get' <<<"$runtime_stage" && ! grep -q 'qt6\|build-essential\|-dev\b' <<<"$runtime_stage" ||
  fail "the runtime stage installs build tools or the window's libraries"
user=$(awk '/^USER / { print $2 }' <<<"$runtime_stage" | tail -1)
[ -n "$user" ] && [ "${user%%:*}" != 0 ] && [ "${user%%:*}" != root ] || fail "the runtime stage runs as root"
grep -q '^ENTRYPOINT \["tini", "--"\]$' <<<"$runtime_stage" || fail "tini is not the first process"
# Every step's script exists in the tree and can be run.
for script in setup.sh build.sh container-runtime-packages.sh; do
  [ -x "$source/scripts/$script" ] || fail "scripts/$script is missing"
done

# The packages the runtime stage would install, worked out from this build.
packages=$("$source/scripts/container-runtime-packages.sh" "$build")
for needed in libc6 libcairo2 libpango-1.0-0 librevenge-0.0-0 libtcmalloc-minimal4 fonts-liberation2 fonts-dejavu-core; do
  grep -qx "$needed" <<<"$packages" || fail "the runtime packages lack $needed: $(echo $packages)"
done
! grep -q '^libqt6\|-i386$' <<<"$packages" || fail "the runtime packages hold the window's Qt or another architecture's libraries"
mapfile -t listed <<<"$packages"
apt-cache show "${listed[@]}" >/dev/null 2>&1 || fail "a runtime package is not in Debian: ${listed[*]}"
echo "Containerfile: no podman or buildah here; steps checked, $(wc -l <<<"$packages") runtime packages"
