#!/usr/bin/env bash
# Renders every pair of the shared visioref set (drawings beside the PDF their
# own program exported) and scores ours against that reference with
# pdfcompare; writes OUT/index.html with ours and the reference side by side,
# page by page, so a regression shows in a minute.
#   scripts/fidelity-visioref.sh [OUT]      (default OUT: build/fidelity-visioref)
# Env: VZ_SHARED (default ../shared beside the clone), VZ_TIMEOUT seconds per drawing (default 120),
#      VZ_DPI for the pictures (default 40), VZ_PAGES pictures per pair (default 3).
set -uo pipefail
cd "$(dirname "$0")/.."
shared="${VZ_SHARED:-$(cd .. && pwd)/shared}"
ref="$shared/visioref"
out="${1:-build/fidelity-visioref}"
engine="build/bin/vellumizer-engine"
dpi="${VZ_DPI:-40}"
pages="${VZ_PAGES:-3}"
[ -x "$engine" ] || { echo "fidelity-visioref: build first (scripts/build.sh)" >&2; exit 2; }
[ -f "$ref/MANIFEST.tsv" ] || { echo "fidelity-visioref: no pairs at $ref" >&2; exit 2; }

rm -rf "$out"
mkdir -p "$out"
html="$out/index.html"
esc() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/"/\&quot;/g' <<<"$1"; }
{
  echo '<!doctype html><meta charset="utf-8"><title>Ours beside the drawing program'"'"'s own PDFs</title>'
  echo '<style>body{font:14px sans-serif} img{border:1px solid #ccc;max-width:48vw} td{vertical-align:top}</style>'
  echo '<h1>Ours (left) beside the reference (right)</h1>'
} >"$html"
scores="$out/scores.tsv"
: >"$scores"
n=0
tail -n +2 "$ref/MANIFEST.tsv" | while IFS=$'\t' read -r drawing pdf _; do
  n=$((n + 1))
  ours="$out/$n.pdf"
  if ! timeout "${VZ_TIMEOUT:-120}" "$engine" --render "$ref/$drawing" "$ours" 2>"$out/$n.err"; then
    printf '%s\tnot rendered: %s\n' "$drawing" "$(head -c 200 "$out/$n.err")" | tee -a "$scores"
    printf '<h2>%s</h2><p>not rendered: %s</p>\n' "$(esc "$drawing")" "$(esc "$(cat "$out/$n.err")")" >>"$html"
    continue
  fi
  line=$("$shared/tools/pdfcompare" "$ours" "$ref/$pdf" | cut -f2-)
  printf '%s\t%s\n' "$drawing" "$line" | tee -a "$scores"
  pdftoppm -r "$dpi" -png -l "$pages" "$ours" "$out/$n-ours" 2>/dev/null
  pdftoppm -r "$dpi" -png -l "$pages" "$ref/$pdf" "$out/$n-ref" 2>/dev/null
  {
    printf '<h2>%s</h2><p>%s</p><table>\n' "$(esc "$drawing")" "$(esc "$line")"
    for img in "$out/$n-ours"-*.png; do
      [ -e "$img" ] || continue
      base=$(basename "$img"); page=${base#"$n-ours-"}
      printf '<tr><td><img src="%s"></td><td><img src="%s"></td></tr>\n' "$base" "$n-ref-$page"
    done
    echo '</table>'
  } >>"$html"
done
awk -F'\t' '
  { for (i = 2; i <= NF; i++) { split($i, kv, " "); v[kv[1]] = kv[2] }
    if (!("tiles" in v)) { bad++; next }
    n++; ch += v["chars"]; wd += v["words"]; ink += v["ink"]; tl += v["tiles"]
    if (min == "" || v["tiles"] < min) { min = v["tiles"]; worst = $1 }
    delete v }
  END { if (n) printf "visioref: pairs %d (not rendered %d)\twords %.3f\tchars %.3f\tink %.3f\ttiles %.3f\tlowest tiles %.3f (%s)\n",
                      n, bad, wd/n, ch/n, ink/n, tl/n, min, worst }' "$scores"
echo "side by side: $html"
