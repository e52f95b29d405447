#!/usr/bin/env bash
# Renders every drawing of the shared corpus with the engine's one-shot mode
# into OUT/<folder>/<file>.pdf and compares the lot with the reference renders.
#   scripts/fidelity.sh [OUT]      (default OUT: build/fidelity)
# Env: VZ_SHARED (default ../shared beside the clone), VZ_TIMEOUT seconds per file (default 120),
#      VZ_LIST=1 to list every file's figures.
set -uo pipefail
cd "$(dirname "$0")/.."
shared="${VZ_SHARED:-$(cd .. && pwd)/shared}"
out="${1:-build/fidelity}"
engine="build/bin/vellumizer-engine"
timeout_s="${VZ_TIMEOUT:-120}"
[ -x "$engine" ] || { echo "fidelity: build first (scripts/build.sh)" >&2; exit 2; }
[ -d "$shared/corpus" ] || { echo "fidelity: no corpus at $shared/corpus" >&2; exit 2; }

rm -rf "$out"
mkdir -p "$out"
failed=0
while IFS= read -r -d '' f; do
  rel="${f#"$shared/corpus/"}"
  mkdir -p "$out/$(dirname "$rel")"
  timeout "$timeout_s" "$engine" --render "$f" "$out/$rel.pdf" 2>"$out/.last-error"
  rc=$?
  if [ "$rc" -ne 0 ]; then
    failed=$((failed + 1))
    printf '%s\texit %s\t%s\n' "$rel" "$rc" "$(head -c 300 "$out/.last-error")"
  fi
done < <(find "$shared/corpus" -type f \( -iname '*.vs[dst]*' -o -iname '*.vdx' -o -iname '*.vtx' -o -iname '*.vsx' \) -print0 | sort -z)
rm -f "$out/.last-error"
echo "fidelity: $failed file(s) not rendered"

# All files, then drawings and templates alone (stencils and the deliberately
# broken fuzzer files aside).
"$shared/tools/pdfcompare" --dirs "$out" "$shared/corpus-ref" --list > "$out/compare.txt"
[ "${VZ_LIST:-0}" = "1" ] && grep -P '\tpages' "$out/compare.txt"
echo "all files:              $(tail -1 "$out/compare.txt")"
grep -P '\tpages' "$out/compare.txt" | grep -v -i -E '\.(vss|vssx|vssm|vsx)\.pdf|clusterfuzz' | awk -F'\t' '
  # Fields are "name value"; read them by name so new figures do not shift the others.
  { n++; for (i = 2; i <= NF; i++) { split($i, kv, " "); v[kv[1]] = kv[2] }
    split(v["pages"], p, "/"); if (p[1] == p[2]) pm++
    sz += v["size"]; wd += v["words"]; ch += v["chars"]; ink += v["ink"]; tl += v["tiles"]
    if (v["tiles"] < 0.95) low = low "\n  " $1 " (tiles " v["tiles"] ", ink " v["ink"] ")" }
  END { printf "drawings and templates: files %d\tpage-count match %d/%d\tsize %.3f\twords %.3f\tchars %.3f\tink %.3f\ttiles %.3f\n",
               n, pm, n, sz/n, wd/n, ch/n, ink/n, tl/n
        print "below 0.95 tiles:" low }'
