#!/usr/bin/env bash
# Batch throughput, side by side with LibreOffice in one run: the drawings and
# templates of the shared corpus, and separately its ten heaviest drawings
# (the ten this build takes longest on, from a first run that also warms the
# page cache), through `vellumizer-export -j JOBS`, through LibreOffice's
# headless batch conversion (installed here with apt when soffice is missing
# and this runs as root; never needed by the tests) as one process, and as
# JOBS processes on as many shares of the list at once (the same cores
# ours gets: a fair anchor, as one LibreOffice uses about one core), and, with VZ_BEFORE set to
# another build folder (the tree before a change), through that build's
# exporter too. ROUNDS rounds, each running every program on both sets, the
# order turning from round to round, so a shared machine's load falls on all
# alike; the figures are medians over the rounds. Prints wall time, drawings
# per second and processor time (user + system, the whole process tree) for
# each, the ratios, the PDFs' sizes beside LibreOffice's, the worker's cost per
# drawing beyond the in-process render (build/bin/vellumizer-worker-bench,
# median over the files), and the peak memory of the largest process.
# Goals: LibreOffice / vellumizer-export >= 10 on the corpus, >= 3 on the ten
# heaviest; worker overhead median <= 2 ms.
#   scripts/bench-batch.sh    Env: VZ_SHARED, VZ_BEFORE, JOBS (default 2), ROUNDS (default 3), VZ_NO_LIBREOFFICE=1
set -uo pipefail
cd "$(dirname "$0")/.."
shared="${VZ_SHARED:-$(cd .. && pwd)/shared}"
jobs="${JOBS:-2}"
rounds="${ROUNDS:-3}"
worker_bench="build/bin/vellumizer-worker-bench"
[ -x build/bin/vellumizer-export ] && [ -x "$worker_bench" ] || { echo "bench: build first (scripts/build.sh)" >&2; exit 2; }
[ -z "${VZ_BEFORE:-}" ] || [ -x "$VZ_BEFORE/bin/vellumizer-export" ] ||
  { echo "bench: no vellumizer-export in $VZ_BEFORE" >&2; exit 2; }
# Without its font rules an engine draws with other typefaces: another amount
# of text work, so no fair comparison.
[ -z "${VZ_BEFORE:-}" ] || [ -f "$VZ_BEFORE/bin/fonts/vellumizer-fonts.conf" ] ||
  { echo "bench: no font rules in $VZ_BEFORE/bin/fonts (build its vz_resources target)" >&2; exit 2; }
[ -d "$shared/corpus" ] || { echo "bench: no corpus at $shared/corpus" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
exts="vsd,vsdx,vsdm,vdx,vst,vstx,vstm,vtx"   # drawings and templates; stencils are no batch's business
find "$shared/corpus" -type f \( -iname '*.vsd' -o -iname '*.vsdx' -o -iname '*.vsdm' -o -iname '*.vdx' \
  -o -iname '*.vst' -o -iname '*.vstx' -o -iname '*.vstm' -o -iname '*.vtx' \) | sort > "$work/all.txt"
n_all=$(wc -l < "$work/all.txt")
ms_now() { date +%s%N | cut -c1-13; }
# Runs a command under GNU time: appends "tool set wall_ms cpu_s peak_kb" to
# the results. On a shared machine the processor time says more than the clock.
results="$work/results"
: > "$results"
timed() {
  local tool=$1 set=$2 t0 t1; shift 2
  t0=$(ms_now)
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >/dev/null 2>>"$work/errors"
  t1=$(ms_now)
  printf '%s %s %s %s\n' "$tool" "$set" $((t1 - t0)) "$(tail -1 "$work/time" | awk '{ printf "%.2f %d", $1 + $2, $3 }')" \
    >> "$results"
}

# The engine's inputs: the corpus folder walked, its tree mirrored, the names
# keeping their extensions (the corpus holds Floor.vsd beside Floor.vsdx); the
# heaviest ten as a tree of links.
export_run() {  # BUILD TAG SET OUT [--report FILE]
  local b=$1 tag=$2 set=$3 out=$4; shift 4
  rm -rf "$out"
  local input="$shared/corpus"
  [ "$set" = heavy ] && input="$work/heavy-tree"
  timed "$tag" "$set" "$b/bin/vellumizer-export" "$input" --ext "$exts" --keep-ext -o "$out" -j "$jobs" -q "$@"
}
echo "first run of vellumizer-export -j $jobs over $n_all drawings and templates (warms the cache, finds the heaviest)..."
export_run build warm all "$work/engine-warm" --report "$work/report.jsonl"
python3 - "$work/report.jsonl" > "$work/heavy.txt" <<'PY'
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
rows = [r for r in rows if r.get("type") == "drawing"]
for r in sorted(rows, key=lambda r: -(r["ms"] or 0))[:10]:
    print(r["input"])
PY
while IFS= read -r f; do
  rel="${f#"$shared/corpus/"}"
  mkdir -p "$work/heavy-tree/$(dirname "$rel")" && ln -s "$f" "$work/heavy-tree/$rel"
done < "$work/heavy.txt"
written=$(python3 -c 'import json,sys; print([json.loads(l) for l in open(sys.argv[1])][-1]["written"])' "$work/report.jsonl")
limit_mb=$(python3 -c 'import json,sys; print([json.loads(l) for l in open(sys.argv[1])][-1]["max_memory_mb"])' "$work/report.jsonl")

# LibreOffice: one batch conversion per set and round.
lo=""
if [ -z "${VZ_NO_LIBREOFFICE:-}" ] && ! command -v soffice >/dev/null && [ "$(id -u)" -eq 0 ]; then
  echo "installing libreoffice-draw for the comparison (once)..."
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends libreoffice-draw >/dev/null 2>&1 ||
    echo "bench: libreoffice-draw could not be installed" >&2
fi
if [ -z "${VZ_NO_LIBREOFFICE:-}" ] && command -v soffice >/dev/null; then
  lo=yes
  profile="file://$work/lo-profile"
  # Its first start makes the profile: not part of the conversion.
  soffice -env:UserInstallation="$profile" --headless --convert-to pdf --outdir "$work/lo-warm" \
    "$(head -1 "$work/all.txt")" >/dev/null 2>&1
  # One profile for each of the parallel processes: two cannot share one.
  for ((p = 1; p <= jobs; p++)); do
    soffice -env:UserInstallation="$profile-$p" --headless --convert-to pdf --outdir "$work/lo-warm" \
      "$(head -1 "$work/all.txt")" >/dev/null 2>&1
  done
fi
lo_run() {  # SET OUT
  local set=$1 out=$2 list="$work/all.txt"
  [ "$set" = heavy ] && list="$work/heavy.txt"
  rm -rf "$out"
  mapfile -t files < "$list"
  timed libreoffice "$set" soffice -env:UserInstallation="$profile" --headless --convert-to pdf --outdir "$out" "${files[@]}"
}
# JOBS LibreOffice processes, each on every JOBS-th file of the list (shares
# of about the same work, as the list is sorted by path), all at once.
lo_parallel_run() {  # SET OUT
  local set=$1 out=$2 list="$work/all.txt"
  [ "$set" = heavy ] && list="$work/heavy.txt"
  rm -rf "$out"
  local script="$work/lo-parallel.sh"
  {
    echo 'set -u'
    for ((p = 1; p <= jobs; p++)); do
      printf 'awk "NR %% %d == %d" %q | xargs -d "\\n" soffice -env:UserInstallation=%q --headless --convert-to pdf --outdir %q &\n' \
        "$jobs" "$((p - 1))" "$list" "$profile-$p" "$out"
    done
    echo 'wait'
  } > "$script"
  timed libreoffice-parallel "$set" bash "$script"
}

tools=(now)
[ -n "${VZ_BEFORE:-}" ] && tools+=(before)
[ -n "$lo" ] && tools+=(libreoffice libreoffice-parallel)
for ((r = 0; r < rounds; r++)); do
  echo "round $((r + 1)) of $rounds..."
  for ((k = 0; k < ${#tools[@]}; k++)); do
    tool=${tools[$(((k + r) % ${#tools[@]}))]}
    for set in all heavy; do
      case $tool in
        now) export_run build now "$set" "$work/now-$set" ;;
        before) export_run "$VZ_BEFORE" before "$set" "$work/before-$set" ;;
        libreoffice) lo_run "$set" "$work/lo-$set" ;;
        libreoffice-parallel) lo_parallel_run "$set" "$work/lop-$set" ;;
      esac
    done
  done
done

# The worker's cost per drawing beyond the same render in-process.
echo "worker overhead over the same files..."
xargs -d '\n' "$worker_bench" --runs 3 < "$work/all.txt" > "$work/overhead.tsv" 2>/dev/null
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
overhead=$(awk -F'\t' '{ print $3 - $2 }' "$work/overhead.tsv" | median)
inproc=$(cut -f2 "$work/overhead.tsv" | median)
inworker=$(cut -f3 "$work/overhead.tsv" | median)

echo
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); medians of $rounds interleaved rounds"
echo "files: $n_all drawings and templates ($written written by the first run); the heaviest ten:"
sed "s|^$shared/corpus/|  |" "$work/heavy.txt"
python3 - "$results" "$n_all" "$work" <<'PY'
import collections, os, statistics, sys
results, n_all, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
runs = collections.defaultdict(list)
for line in open(results):
    tool, set_, ms, cpu, kb = line.split()
    runs[tool, set_].append((int(ms), float(cpu), int(kb)))
def med(tool, set_, i):
    v = [r[i] for r in runs[tool, set_]]
    return statistics.median(v) if v else None
def pdf_bytes(folder):
    total = count = 0
    for root, _, names in os.walk(folder):
        for n in names:
            if n.endswith('.pdf'):
                total += os.path.getsize(os.path.join(root, n)); count += 1
    return total, count
names = {'now': 'vellumizer-export', 'before': 'vellumizer-export, before', 'libreoffice': 'LibreOffice batch',
         'libreoffice-parallel': 'LibreOffice, one per core'}
folders = {'now': 'now', 'before': 'before', 'libreoffice': 'lo', 'libreoffice-parallel': 'lop'}
n = {'all': n_all, 'heavy': 10}
print(f"{'':28}{'corpus: ms':>12}{'drawings/s':>11}{'cpu s':>8}{'PDF MB':>8}{'PDFs':>6}"
      f"{'heaviest: ms':>15}{'drawings/s':>11}{'cpu s':>8}{'PDF MB':>8}")
for tool in ('now', 'before', 'libreoffice', 'libreoffice-parallel'):
    if (tool, 'all') not in runs: continue
    cells = []
    for set_ in ('all', 'heavy'):
        ms, cpu = med(tool, set_, 0), med(tool, set_, 1)
        size, count = pdf_bytes(os.path.join(work, folders[tool] + '-' + set_))
        cells.append((ms, n[set_] * 1000 / ms, cpu, size / 1e6, count))
    (a, b) = cells
    print(f"{names[tool]:28}{a[0]:12.0f}{a[1]:11.1f}{a[2]:8.1f}{a[3]:8.1f}{a[4]:6d}{b[0]:15.0f}{b[1]:11.1f}{b[2]:8.1f}{b[3]:8.1f}")
def ratio(x, y, set_, i):
    if (x, set_) not in runs or (y, set_) not in runs: return None
    return med(x, set_, i) / med(y, set_, i)
if ('libreoffice', 'all') in runs:
    print(f"LibreOffice / vellumizer-export: {ratio('libreoffice', 'now', 'all', 0):.1f}x on the corpus (goal >= 10),"
          f" {ratio('libreoffice', 'now', 'heavy', 0):.1f}x on the heaviest ten (goal >= 3);"
          f" processor time {ratio('libreoffice', 'now', 'all', 1):.1f}x and {ratio('libreoffice', 'now', 'heavy', 1):.1f}x")
    if ('libreoffice-parallel', 'all') in runs:
        print(f"LibreOffice on the same cores / vellumizer-export: {ratio('libreoffice-parallel', 'now', 'all', 0):.1f}x on the corpus,"
              f" {ratio('libreoffice-parallel', 'now', 'heavy', 0):.1f}x on the heaviest ten;"
              f" processor time {ratio('libreoffice-parallel', 'now', 'all', 1):.1f}x and {ratio('libreoffice-parallel', 'now', 'heavy', 1):.1f}x")
else:
    print("LibreOffice: not run (no soffice)")
if ('before', 'all') in runs:
    print(f"before / now: {ratio('before', 'now', 'all', 0):.2f}x on the corpus, {ratio('before', 'now', 'heavy', 0):.2f}x on the heaviest ten;"
          f" processor time {ratio('before', 'now', 'all', 1):.2f}x and {ratio('before', 'now', 'heavy', 1):.2f}x")
peak = max(r[2] for r in runs['now', 'all']) / 1024
print(f"largest process peak of vellumizer-export: {peak:.0f} MB")
PY
echo "(LibreOffice names each PDF after the drawing alone, so of two drawings that differ only in extension one PDF is left)"
echo "worker overhead per drawing: median $overhead ms (goal <= 2); medians in-process $inproc ms, in a worker $inworker ms"
echo "each worker may take $limit_mb MB beyond the warm process it is forked from"
