#!/usr/bin/env bash
# Benchmarks the renderer on every drawing of the shared corpus. Per file:
#   process_ms  one `vellumizer-engine --render` process, start to exit
#   inproc_ms   open + print inside one process (median of up to 3 runs)
#   parse_ms    libvisio's parse alone of the same file, same run (median)
#   pages       pages printed
#   peak_MB     the larger peak resident size of the two processes
# Then medians over drawings and templates (stencils listed, not counted),
# and the largest peak. Targets: process median <= 40 ms, in-process median
# <= 2 x parse median, peak <= 200 MB on every file.
#   scripts/bench-engine.sh            Env: VZ_SHARED, VZ_TIMEOUT (default 120 s)
set -uo pipefail
cd "$(dirname "$0")/.."
shared="${VZ_SHARED:-$(cd .. && pwd)/shared}"
engine="build/bin/vellumizer-engine"
bench="build/bin/vellumizer-render-bench"
timeout_s="${VZ_TIMEOUT:-120}"
[ -x "$engine" ] && [ -x "$bench" ] || { echo "bench: build first (scripts/build.sh)" >&2; exit 2; }
[ -d "$shared/corpus" ] || { echo "bench: no corpus at $shared/corpus" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows="$work/rows"
: > "$rows"
printf '%-70s %10s %10s %10s %6s %8s\n' file process_ms inproc_ms parse_ms pages peak_MB
while IFS= read -r -d '' f; do
  rel="${f#"$shared/corpus/"}"
  t0=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/mem1" timeout "$timeout_s" "$engine" --render "$f" "$work/out.pdf" 2>/dev/null
  rc=$?
  t1=$(date +%s%N)
  proc_ms=$(( (t1 - t0) / 1000000 ))
  line=$(/usr/bin/time -f '%M' -o "$work/mem2" timeout "$timeout_s" "$bench" "$f" 2>/dev/null)
  parse_ms=$(printf '%s' "$line" | cut -f2)
  inproc_ms=$(printf '%s' "$line" | cut -f3)
  pages=$(printf '%s' "$line" | cut -f4)
  m1=$(tail -1 "$work/mem1" 2>/dev/null || echo 0)
  m2=$(tail -1 "$work/mem2" 2>/dev/null || echo 0)
  peak=$(awk -v a="${m1:-0}" -v b="${m2:-0}" 'BEGIN { m = (a > b ? a : b); printf "%.1f", m / 1024 }')
  [ "$rc" -eq 0 ] || pages="exit$rc"
  kind=drawing
  case "${f,,}" in *.vss|*.vssx|*.vssm|*.vsx) kind=stencil ;; esac
  case "$rel" in *clusterfuzz*) kind=broken ;; esac
  printf '%-70s %10s %10s %10s %6s %8s\n' "$rel" "$proc_ms" "${inproc_ms:-?}" "${parse_ms:-?}" "${pages:-?}" "$peak"
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$kind" "$proc_ms" "${inproc_ms:-0}" "${parse_ms:-0}" "$peak" "$rel" >> "$rows"
done < <(find "$shared/corpus" -type f \( -iname '*.vs[dst]*' -o -iname '*.vdx' -o -iname '*.vtx' -o -iname '*.vsx' \) -print0 | sort -z)

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
drawings() { awk -F'\t' '$1 == "drawing"' "$rows"; }
n=$(drawings | wc -l)
pm=$(drawings | cut -f2 | median)
im=$(drawings | cut -f3 | median)
sm=$(drawings | cut -f4 | median)
peak=$(cut -f5 "$rows" | sort -n | tail -1)
peakfile=$(sort -t$'\t' -k5 -n "$rows" | tail -1 | cut -f6)
echo
echo "drawings and templates: $n"
echo "median process ms: $pm (target <= 40)"
echo "median in-process ms: $im; median parse-only ms: $sm; ratio $(awk -v a="$im" -v b="$sm" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }') (target <= 2)"
echo "largest peak MB: $peak ($peakfile) (target <= 200 on every file)"
