#!/usr/bin/env bash
# Benchmarks the renderer on every drawing of the shared corpus; with
# VZ_BEFORE set to another build folder (the tree before a change, built the
# same way), that build too, in the same run: file by file, the two builds in
# turn (which goes first alternates), so the load of a shared machine falls on
# both alike. Per file and build:
#   parse    libvisio's parse alone (librevenge's file stream, a target that
#            keeps nothing), processor ms, median of RUNS
#   inproc   our whole open and print in one process, processor ms, median
#   process  one `vellumizer-engine --render` process, start to exit, ms by the clock
#   peak_MB  the peak resident size of the one-shot process: one drawing's
#            (the timing process runs each drawing several times and keeps
#            what its allocator has gathered, which is not the drawing's)
# Then, over the drawings and templates (stencils listed, not counted), per
# build: the sums and medians, the ratio of open-and-print to parse, and with
# a before build the speed-ups and every drawing whose peak grew.
# Targets: parse of the corpus >= 1.5x faster than before; open and print
# <= 1.2x the parse; no drawing's peak above before; process median <= 40 ms;
# peak <= 200 MB on every file.
#   scripts/bench-engine.sh        Env: VZ_SHARED, VZ_BEFORE, RUNS (default 3), VZ_TIMEOUT (default 120 s)
set -uo pipefail
cd "$(dirname "$0")/.."
shared="${VZ_SHARED:-$(cd .. && pwd)/shared}"
runs="${RUNS:-3}"
timeout_s="${VZ_TIMEOUT:-120}"
builds=(build)
[ -n "${VZ_BEFORE:-}" ] && builds+=("$VZ_BEFORE")
for b in "${builds[@]}"; do
  [ -x "$b/bin/vellumizer-engine" ] && [ -x "$b/bin/vellumizer-render-bench" ] ||
    { echo "bench: no engine in $b (scripts/build.sh)" >&2; exit 2; }
  # Without its font rules an engine draws with other typefaces: another
  # amount of text work, so no fair comparison.
  [ -f "$b/bin/fonts/vellumizer-fonts.conf" ] ||
    { echo "bench: no font rules in $b/bin/fonts (build its vz_resources target)" >&2; exit 2; }
done
[ -d "$shared/corpus" ] || { echo "bench: no corpus at $shared/corpus" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows="$work/rows"   # build kind parse inproc process peak file
: > "$rows"

# One build on one file: a row, and its line on the screen.
measure() {
  local tag=$1 b=$2 f=$3 rel=$4 kind=$5
  local t0 t1 rc line parse inproc pages m1 peak
  t0=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/mem1" timeout "$timeout_s" "$b/bin/vellumizer-engine" --render "$f" "$work/out.pdf" \
    >/dev/null 2>&1
  rc=$?
  t1=$(date +%s%N)
  line=$(timeout "$timeout_s" "$b/bin/vellumizer-render-bench" --runs "$runs" "$f" \
    2>/dev/null)
  parse=$(printf '%s' "$line" | cut -f6)
  inproc=$(printf '%s' "$line" | cut -f7)
  pages=$(printf '%s' "$line" | cut -f4)
  # A build from before the bench told processor time has its clock times
  # only; the summary then compares the clock times of both builds.
  parse_clock=$(printf '%s' "$line" | cut -f2)
  inproc_clock=$(printf '%s' "$line" | cut -f3)
  m1=$(tail -1 "$work/mem1" 2>/dev/null || echo 0)
  peak=$(awk -v a="${m1:-0}" 'BEGIN { printf "%.1f", a / 1024 }')
  [ "$rc" -eq 0 ] || pages="exit$rc"
  printf '%-6s %-62s %9s %9s %9d %6s %8s\n' "$tag" "$rel" "${parse:-${parse_clock:-?}}" "${inproc:-${inproc_clock:-?}}" \
    $(( (t1 - t0) / 1000000 )) "${pages:-?}" "$peak"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$tag" "$kind" "${parse:-0}" "${inproc:-0}" $(( (t1 - t0) / 1000000 )) \
    "$peak" "${parse_clock:-0}" "${inproc_clock:-0}" "$rel" >> "$rows"
}

printf '%-6s %-62s %9s %9s %9s %6s %8s\n' build file parse inproc process pages peak_MB
i=0
while IFS= read -r -d '' f; do
  rel="${f#"$shared/corpus/"}"
  kind=drawing
  case "${f,,}" in *.vss|*.vssx|*.vssm|*.vsx) kind=stencil ;; esac
  case "$rel" in *clusterfuzz*) kind=broken ;; esac
  if [ ${#builds[@]} -eq 1 ]; then
    measure now build "$f" "$rel" "$kind"
  elif (( i++ % 2 )); then
    measure now build "$f" "$rel" "$kind"; measure before "$VZ_BEFORE" "$f" "$rel" "$kind"
  else
    measure before "$VZ_BEFORE" "$f" "$rel" "$kind"; measure now build "$f" "$rel" "$kind"
  fi
done < <(find "$shared/corpus" -type f \( -iname '*.vs[dst]*' -o -iname '*.vdx' -o -iname '*.vtx' -o -iname '*.vsx' \) -print0 | sort -z)

echo
python3 - "$rows" "$runs" <<'PY'
import collections, os, statistics, sys
rows = collections.defaultdict(dict)
lines = [l.rstrip('\n').split('\t') for l in open(sys.argv[1])]
# Processor times when every build told them, else the clock's for all.
cpu = all(float(l[2]) > 0 or float(l[6]) == 0 for l in lines)
for tag, kind, parse, inproc, process, peak, parse_clock, inproc_clock, rel in lines:
    rows[tag][rel] = dict(kind=kind, parse=float(parse if cpu else parse_clock),
                          inproc=float(inproc if cpu else inproc_clock), process=float(process), peak=float(peak))
print(f"machine: {os.cpu_count()} cores, load {open('/proc/loadavg').read().split()[:3]}; times: "
      f"{'processor' if cpu else 'clock (a build without processor times)'} ms, medians of {sys.argv[2]} runs")
def drawings(tag): return {r: v for r, v in rows[tag].items() if v['kind'] == 'drawing'}
for tag in ('before', 'now'):
    if tag not in rows: continue
    d = drawings(tag)
    sp = sum(v['parse'] for v in d.values()); si = sum(v['inproc'] for v in d.values())
    mp = statistics.median(v['parse'] for v in d.values()); mi = statistics.median(v['inproc'] for v in d.values())
    mproc = statistics.median(v['process'] for v in d.values())
    peak = max(rows[tag].items(), key=lambda kv: kv[1]['peak'])
    print(f"{tag:6} {len(d)} drawings and templates: parse {sp:.0f} ms in all, median {mp:.1f};"
          f" open and print {si:.0f} ms in all, median {mi:.1f};"
          f" open and print / parse {si / sp:.2f} in all, {mi / mp:.2f} by medians (target <= 1.2)")
    print(f"{'':6} process median {mproc:.0f} ms (target <= 40); largest peak {peak[1]['peak']:.1f} MB ({peak[0]}) (target <= 200)")
if 'before' in rows:
    b, n = drawings('before'), drawings('now')
    common = sorted(set(b) & set(n))
    sp = sum(b[r]['parse'] for r in common) / max(1e-9, sum(n[r]['parse'] for r in common))
    si = sum(b[r]['inproc'] for r in common) / max(1e-9, sum(n[r]['inproc'] for r in common))
    print(f"speed-up, before / now: parse {sp:.2f}x (target >= 1.5), open and print {si:.2f}x, over the corpus's drawings and templates")
    grown = [(r, rows['before'][r]['peak'], rows['now'][r]['peak']) for r in sorted(set(rows['before']) & set(rows['now']))
             if rows['now'][r]['peak'] > rows['before'][r]['peak'] + 1.0]
    print(f"files whose peak grew by more than 1 MB: {len(grown)} (target 0)")
    for r, pb, pn in grown: print(f"  {r}: {pb:.1f} -> {pn:.1f} MB")
PY
