#!/usr/bin/env bash
# Builds the renderer with clang, AddressSanitizer and libFuzzer and fuzzes it
# for a bounded time: open-and-print seeded with the small corpus drawings
# (target "drawing"), or the EMF/WMF player alone (target "metafile", seeded
# with the pictures in VZ_FUZZ_SEEDS when set).
#   scripts/fuzz-engine.sh [SECONDS] [drawing|metafile]   (default 300 drawing)
# Findings (crash-*, timeout-*, oom-*) land in build-fuzz/findings/.
#
# Target "asan" instead builds the engine and the renderer's tests as shipped,
# the bundled libvisio included, with AddressSanitizer (cmake -DVZ_ASAN=ON,
# into build-asan/), then runs the hostile drawings the tests make
# (tests/engine/render/HostileInputTest.cpp, HostileMetafileTest.cpp and the
# bounds' tests) and the one-shot engine on every drawing of the shared
# corpus, SECONDS at most each.
#   scripts/fuzz-engine.sh [SECONDS] asan
# Its reports land in build-asan/findings/ (asan.PID, one per faulty run).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
target="${2:-drawing}"
case "$target" in drawing|metafile|asan) ;; *) echo "fuzz: target is drawing, metafile or asan" >&2; exit 2 ;; esac
shared="${VZ_SHARED:-$(cd .. && pwd)/shared}"

if [ "$target" = asan ]; then
  out=build-asan
  cmake -S . -B "$out" -DVZ_ASAN=ON >/dev/null
  cmake --build "$out" -j2 --target vellumizer-engine render_tests
  rm -rf "$out/findings" "$out/work"
  mkdir -p "$out/findings" "$out/work"
  # A fault is reported into findings/ and ends the process with status 86;
  # leaks are left to other tools (libraries keep caches to the end).
  export ASAN_OPTIONS="detect_leaks=0:exitcode=86:log_path=$PWD/$out/findings/asan"
  # The test of an allocation refused under a tight address-space cap is left
  # out: AddressSanitizer's allocator aborts there by design.
  "$out/bin/render_tests" \
    --gtest_filter='HostileInput.*:HostileMetafiles.*:BoundedInput.*:XmlCensus.*:PatchedLibvisio.*:Container.*-*CannotBeAllocated*' \
    > "$out/work/tests.log" 2>&1 || echo "fuzz: the renderer's tests failed under AddressSanitizer ($out/work/tests.log)"
  tail -3 "$out/work/tests.log"
  drawings=0; failed=0
  if [ -d "$shared/corpus" ]; then
    while IFS= read -r -d '' f; do
      drawings=$((drawings + 1))
      status=0
      "$out/bin/vellumizer-engine" --render --timeout "$seconds" "$f" "$out/work/out.pdf" 2>/dev/null || status=$?
      if [ "$status" -eq 86 ]; then failed=$((failed + 1)); echo "fuzz: AddressSanitizer report for $f"; fi
    done < <(find "$shared/corpus" -type f \( -iname '*.vs[dst]*' -o -iname '*.vdx' -o -iname '*.vsx' -o -iname '*.vtx' \) -print0)
  fi
  echo "fuzz: $drawings corpus drawings, $failed with a report; findings in $out/findings: $(ls "$out/findings" | wc -l)"
  exit 0
fi

# The fuzzing toolchain is only needed here.
need=()
for p in clang-14 libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  as_root=(); [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

out=build-fuzz
mkdir -p "$out/findings"
deps="libvisio-0.1 librevenge-0.0 librevenge-stream-0.0 libxml-2.0 cairo cairo-pdf pangocairo gdk-pixbuf-2.0 libzip"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. $(pkg-config --cflags $deps))
metafile=(engine/render/{ImageDecoding,TextLayout}.cpp engine/render/metafile/{Dib,GdiPlayer,CairoDevice,Emf,Wmf,Metafile}.cpp)
if [ "$target" = drawing ]; then
  sources=("${metafile[@]}" engine/render/{Recorder,Properties,PathDecoding,StyleDecoding,Painter,CairoCanvas}.cpp
           engine/render/{Container,BoundedInput,Drawing}.cpp platform/posix/ResourceLimits.cpp
           engine/render/fuzz/FuzzDrawing.cpp)
else
  sources=("${metafile[@]}" engine/render/fuzz/FuzzMetafile.cpp)
fi
binary="$out/fuzz-$target"
if [ ! -x "$binary" ] || [ -n "$(find engine/render -newer "$binary" -name '*.[ch]*' | head -1)" ]; then
  echo "fuzz: building $target"
  clang++-14 "${flags[@]}" "${sources[@]}" $(pkg-config --libs $deps) -ldl -o "$binary"
fi

seeds="$out/seeds-$target"
mkdir -p "$seeds" "$out/work-$target"
if [ "$target" = drawing ] && [ -d "$shared/corpus" ]; then
  # The corpus drawings under 200 kB (the slow macro drawing is far larger).
  find "$shared/corpus" -type f \( -iname '*.vs[dst]*' -o -iname '*.vdx' \) -size -200k -print0 |
    while IFS= read -r -d '' f; do cp -n "$f" "$seeds/$(sha1sum < "$f" | cut -c1-16)"; done
elif [ "$target" = metafile ] && [ -d "${VZ_FUZZ_SEEDS:-}" ]; then
  # *.emf and *.wmf pictures, behind the byte that tells the target which.
  find "$VZ_FUZZ_SEEDS" -type f \( -iname '*.emf' -o -iname '*.wmf' \) -size -200k -print0 |
    while IFS= read -r -d '' f; do
      case "${f,,}" in *.wmf) kind='\001' ;; *) kind='\000' ;; esac
      { printf "$kind"; cat "$f"; } > "$seeds/$(sha1sum < "$f" | cut -c1-16)"
    done
fi

echo "fuzz: running $target for ${seconds}s"
ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
  "$binary" "$out/work-$target" "$seeds" \
  -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -max_len=300000 \
  -artifact_prefix="$out/findings/" -print_final_stats=1 2>&1 | tail -25
echo "fuzz: findings in $out/findings: $(ls "$out/findings" | wc -l)"
