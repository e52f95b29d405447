#!/usr/bin/env bash
# Builds the renderer with clang, AddressSanitizer and libFuzzer and fuzzes
# open-and-print for a bounded time, seeded with the small corpus drawings.
#   scripts/fuzz-engine.sh [SECONDS]   (default 300)
# Findings (crash-*, timeout-*, oom-*) land in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
shared="${VZ_SHARED:-$(cd .. && pwd)/shared}"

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
mkdir -p "$out/seeds" "$out/work" "$out/findings"
deps="libvisio-0.1 librevenge-0.0 librevenge-stream-0.0 libxml-2.0 cairo cairo-pdf pangocairo gdk-pixbuf-2.0 librsvg-2.0 libzip"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. $(pkg-config --cflags $deps))
sources=(engine/render/{Recorder,Properties,PathDecoding,StyleDecoding,Painter,ImageDecoding,TextLayout,CairoCanvas}.cpp
         engine/render/{Container,BoundedInput,Drawing}.cpp platform/posix/ResourceLimits.cpp engine/render/fuzz/FuzzDrawing.cpp)
if [ ! -x "$out/fuzz-drawing" ] || [ -n "$(find engine/render -newer "$out/fuzz-drawing" -name '*.[ch]*' | head -1)" ]; then
  echo "fuzz: building"
  clang++-14 "${flags[@]}" "${sources[@]}" $(pkg-config --libs $deps) -ldl -o "$out/fuzz-drawing"
fi

# Seeds: the corpus drawings under 200 kB (the slow macro drawing is far larger).
if [ -d "$shared/corpus" ]; then
  find "$shared/corpus" -type f \( -iname '*.vs[dst]*' -o -iname '*.vdx' \) -size -200k -print0 |
    while IFS= read -r -d '' f; do cp -n "$f" "$out/seeds/$(sha1sum < "$f" | cut -c1-16)"; done
fi

echo "fuzz: running for ${seconds}s"
ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
  "$out/fuzz-drawing" "$out/work" "$out/seeds" \
  -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -max_len=300000 \
  -artifact_prefix="$out/findings/" -print_final_stats=1 2>&1 | tail -25
echo "fuzz: findings in $out/findings: $(ls "$out/findings" | wc -l)"
