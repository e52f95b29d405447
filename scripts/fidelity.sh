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
  { n++; split($2, p, "[ /]"); if (p[2] == p[3]) pm++; split($3, s, " "); sz += s[2]; split($4, w, " "); wd += w[2];
    split($5, k, " "); ink += k[2]; if (k[2] < 0.80) low = low " " $1 }
  END { printf "drawings and templates: files %d\tpage-count match %d/%d\tsize %.3f\twords %.3f\tink %.3f\n", n, pm, n, sz/n, wd/n, ink/n;
        print "below 0.80 ink:" low }' 
