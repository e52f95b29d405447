#!/usr/bin/env bash
# Batch throughput: the drawings and templates of the shared corpus through
# `vellumizer-export -j JOBS`, and the same files through LibreOffice's
# headless batch conversion in the same run (installed here with apt when
# soffice is missing and this runs as root; never needed by the tests).
# Prints drawings per second for both and their ratio, with and without the
# slowest drawing; the worker's cost per drawing beyond the in-process render
# (build/bin/vellumizer-worker-bench, median over the files); and the peak
# memory of the largest process of the run against the workers' limit.
# Goals: ratio >= 10, worker overhead median <= 2 ms.
#   scripts/bench-batch.sh        Env: VZ_SHARED, JOBS (default 2), VZ_NO_LIBREOFFICE=1
set -uo pipefail
cd "$(dirname "$0")/.."
shared="${VZ_SHARED:-$(cd .. && pwd)/shared}"
jobs="${JOBS:-2}"
export_bin="build/bin/vellumizer-export"
worker_bench="build/bin/vellumizer-worker-bench"
[ -x "$export_bin" ] && [ -x "$worker_bench" ] || { echo "bench: build first (scripts/build.sh)" >&2; exit 2; }
[ -d "$shared/corpus" ] || { echo "bench: no corpus at $shared/corpus" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
exts="vsd,vsdx,vsdm,vdx,vst,vstx,vstm,vtx"   # drawings and templates; stencils are no batch's business
find "$shared/corpus" -type f \( -iname '*.vsd' -o -iname '*.vsdx' -o -iname '*.vsdm' -o -iname '*.vdx' \
  -o -iname '*.vst' -o -iname '*.vstx' -o -iname '*.vstm' -o -iname '*.vtx' \) | sort > "$work/all.txt"
n_all=$(wc -l < "$work/all.txt")
ms_now() { date +%s%N | cut -c1-13; }
rate() { awk -v n="$1" -v ms="$2" 'BEGIN { printf "%.1f", (ms > 0 ? n * 1000 / ms : 0) }'; }
# Runs a command under GNU time into $1: processor seconds (user + system, the
# whole process tree) and the largest process's peak KB. On a shared machine
# the processor time says more than the wall clock.
timed() { local out=$1; shift; /usr/bin/time -f '%U %S %M' -o "$out" "$@"; }
cpu_s() { tail -1 "$1" | awk '{ printf "%.1f", $1 + $2 }'; }

# The engine: the corpus folder walked, its tree mirrored, the names keeping
# their extensions (the corpus holds Floor.vsd beside Floor.vsdx).
echo "vellumizer-export -j $jobs over $n_all drawings and templates..."
t0=$(ms_now)
timed "$work/engine.time" "$export_bin" "$shared/corpus" --ext "$exts" --keep-ext \
  -o "$work/engine" -j "$jobs" -q --report "$work/report.jsonl" >/dev/null 2>"$work/engine.err"
t1=$(ms_now)
engine_ms=$((t1 - t0))
# The slowest drawing by the engine's own time, and the run without it.
slowest=$(python3 -c '
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if "\"drawing\"" in l]
print(max(rows, key=lambda r: r["ms"] or 0)["input"])' "$work/report.jsonl")
grep -vxF "$slowest" "$work/all.txt" > "$work/rest.txt"
n_rest=$(wc -l < "$work/rest.txt")
# The same tree without it, as links.
while IFS= read -r f; do
  rel="${f#"$shared/corpus/"}"
  mkdir -p "$work/rest-tree/$(dirname "$rel")" && ln -s "$f" "$work/rest-tree/$rel"
done < "$work/rest.txt"
t0=$(ms_now)
timed "$work/engine-rest.time" "$export_bin" "$work/rest-tree" --ext "$exts" --keep-ext -o "$work/engine-rest" -j "$jobs" -q >/dev/null 2>&1
t1=$(ms_now)
engine_rest_ms=$((t1 - t0))
written=$(python3 -c 'import json,sys; print([json.loads(l) for l in open(sys.argv[1])][-1]["written"])' "$work/report.jsonl")

# LibreOffice, the same files, one batch conversion per list.
lo_ms="" lo_rest_ms=""
if [ -z "${VZ_NO_LIBREOFFICE:-}" ] && ! command -v soffice >/dev/null && [ "$(id -u)" -eq 0 ]; then
  echo "installing libreoffice-draw for the comparison (once)..."
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libreoffice-draw >/dev/null 2>&1 ||
    echo "bench: libreoffice-draw could not be installed" >&2
fi
if [ -z "${VZ_NO_LIBREOFFICE:-}" ] && command -v soffice >/dev/null; then
  profile="file://$work/lo-profile"
  # Its first start makes the profile: not part of the conversion.
  soffice -env:UserInstallation="$profile" --headless --convert-to pdf --outdir "$work/lo-warm" \
    "$(head -1 "$work/all.txt")" >/dev/null 2>&1
  echo "LibreOffice over the same $n_all files..."
  mapfile -t all_files < "$work/all.txt"
  mapfile -t rest_files < "$work/rest.txt"
  t0=$(ms_now); timed "$work/lo.time" soffice -env:UserInstallation="$profile" --headless --convert-to pdf \
    --outdir "$work/lo" "${all_files[@]}" >/dev/null 2>&1; t1=$(ms_now); lo_ms=$((t1 - t0))
  t0=$(ms_now); timed "$work/lo-rest.time" soffice -env:UserInstallation="$profile" --headless --convert-to pdf \
    --outdir "$work/lo-rest" "${rest_files[@]}" >/dev/null 2>&1; t1=$(ms_now); lo_rest_ms=$((t1 - t0))
  lo_pdfs=$(find "$work/lo" -name '*.pdf' | wc -l)
fi

# The worker's cost per drawing beyond the same render in-process.
echo "worker overhead over the same files..."
xargs -d '\n' "$worker_bench" --runs 3 < "$work/all.txt" > "$work/overhead.tsv" 2>/dev/null
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
overhead=$(awk -F'\t' '{ print $3 - $2 }' "$work/overhead.tsv" | median)
inproc=$(cut -f2 "$work/overhead.tsv" | median)
inworker=$(cut -f3 "$work/overhead.tsv" | median)

peak_mb=$(tail -1 "$work/engine.time" | awk '{ printf "%.0f", $3 / 1024 }')
limit_mb=$(python3 -c 'import json,sys; print([json.loads(l) for l in open(sys.argv[1])][-1]["max_memory_mb"])' "$work/report.jsonl")

echo
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "files: $n_all drawings and templates ($written written); slowest: ${slowest#"$shared/corpus/"}"
printf 'vellumizer-export -j %s: %6d ms  %s drawings/s  %s s processor   without the slowest: %6d ms  %s drawings/s  %s s processor\n' \
  "$jobs" "$engine_ms" "$(rate "$n_all" "$engine_ms")" "$(cpu_s "$work/engine.time")" \
  "$engine_rest_ms" "$(rate "$n_rest" "$engine_rest_ms")" "$(cpu_s "$work/engine-rest.time")"
if [ -n "$lo_ms" ]; then
  printf 'LibreOffice batch:    %6d ms  %s drawings/s  %s s processor   without the slowest: %6d ms  %s drawings/s  %s s processor  (%s PDFs)\n' \
    "$lo_ms" "$(rate "$n_all" "$lo_ms")" "$(cpu_s "$work/lo.time")" \
    "$lo_rest_ms" "$(rate "$n_rest" "$lo_rest_ms")" "$(cpu_s "$work/lo-rest.time")" "$lo_pdfs"
  echo "ratio: $(awk -v a="$lo_ms" -v b="$engine_ms" 'BEGIN { printf "%.1f", a / b }')x," \
       "without the slowest $(awk -v a="$lo_rest_ms" -v b="$engine_rest_ms" 'BEGIN { printf "%.1f", a / b }')x (goal >= 10)"
  echo "processor-time ratio: $(awk -v a="$(cpu_s "$work/lo.time")" -v b="$(cpu_s "$work/engine.time")" 'BEGIN { printf "%.1f", a / b }')x," \
       "without the slowest $(awk -v a="$(cpu_s "$work/lo-rest.time")" -v b="$(cpu_s "$work/engine-rest.time")" 'BEGIN { printf "%.1f", a / b }')x"
else
  echo "LibreOffice: not run (no soffice)"
fi
echo "worker overhead per drawing: median $overhead ms (goal <= 2); medians in-process $inproc ms, in a worker $inworker ms"
echo "largest process peak: $peak_mb MB (each worker may take $limit_mb MB beyond the warm process it is forked from)"
