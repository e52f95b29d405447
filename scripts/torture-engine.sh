#!/usr/bin/env bash
# Tries the engine as a failing machine and a hostile user would, and reports
# per case: how it ended (exit status, or the server's answer), the seconds,
# the peak resident memory, the engine's one line, and what was left in the
# output folder (an older PDF of the same name is put there first).
#   one-shot: a nearly full file system, SIGKILL and SIGTERM mid-write, the
#             time limit, an XML drawing with a 5 GB sparse tail, zip bombs
#             (a page that unpacks to 3.9 GB, declared honestly and not), a
#             shape with 200 000 attributes, 400 000 shapes on a page
#   server:   the same hostile files through Documents.Open, SIGKILL and
#             SIGTERM mid-print
#   tables:   every drawing of the renderer's hostile table
#             (tests/engine/render/HostileInputTest.cpp, written out by the
#             test binary) through the one-shot engine, vellumizer-export -j2
#             (its warm workers) and the server
# Not a test: it writes sparse files of gigabytes, and an engine without the
# bounds may run for minutes on some cases.
#   scripts/torture-engine.sh
# Env: VZ_ENGINE (default build/bin/vellumizer-engine; the server cases'
# engine too), VZ_SERVER_BENCH (default build/bin/vellumizer-server-bench;
# empty skips the server cases), VZ_EXPORT (default build/bin/vellumizer-export;
# empty skips the export cases), VZ_RENDER_TESTS (default build/bin/render_tests,
# the binary that writes the table's drawings; empty skips the tables),
# VZ_CASE_TIMEOUT (seconds a case may take, default 600), VZ_CASES (a regular
# expression over case names, default all). An older engine is measured on the
# same drawings by pointing VZ_ENGINE, VZ_SERVER_BENCH and VZ_EXPORT at its
# build and leaving VZ_RENDER_TESTS at this one.
set -uo pipefail
cd "$(dirname "$0")/.."
engine=$(realpath "${VZ_ENGINE:-build/bin/vellumizer-engine}")
export VZ_ENGINE=$engine  # the engine the server bench starts
bench=${VZ_SERVER_BENCH-build/bin/vellumizer-server-bench}
[ -n "$bench" ] && bench=$(realpath "$bench")
export_bin=${VZ_EXPORT-build/bin/vellumizer-export}
[ -n "$export_bin" ] && export_bin=$(realpath "$export_bin")
tables=${VZ_RENDER_TESTS-build/bin/render_tests}
[ -n "$tables" ] && tables=$(realpath "$tables")
limit=${VZ_CASE_TIMEOUT:-600}
only=${VZ_CASES:-.}
[ -x "$engine" ] || { echo "torture: no engine at $engine (scripts/build.sh first)" >&2; exit 2; }
command -v python3 >/dev/null && [ -x /usr/bin/time ] || { echo "torture: needs python3 and /usr/bin/time" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vz-torture.XXXXXX")
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount -l "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The hostile files, made here: nothing of them is kept in the repository.
python3 - "$work" <<'EOF'
import struct, sys, zlib
work = sys.argv[1]
head = ("<?xml version='1.0' encoding='utf-8'?>\n<VisioDocument xmlns='http://schemas.microsoft.com/visio/2003/core'>"
        "<Pages><Page ID='0' NameU='Page-1'><PageSheet><PageProps><PageWidth>8.5</PageWidth><PageHeight>11</PageHeight>"
        "</PageProps></PageSheet><Shapes>")
tail = "</Shapes></Page></Pages></VisioDocument>\n"
shape = ("<Shape ID='{0}' Type='Shape'><XForm><PinX>{1}</PinX><PinY>3</PinY><Width>0.1</Width><Height>0.1</Height>"
         "<LocPinX>0.05</LocPinX><LocPinY>0.05</LocPinY></XForm><Geom IX='0'><MoveTo IX='1'><X>0</X><Y>0</Y></MoveTo>"
         "<LineTo IX='2'><X>0.1</X><Y>0</Y></LineTo></Geom><Text>Shape {0}</Text></Shape>")
def write(name, text):
    with open(f"{work}/{name}", "w") as f:
        f.write(text)
write("tiny.vdx", head + shape.format(1, 2) + tail)
write("tail.vdx", head + shape.format(1, 2) + tail)  # then given a sparse tail by truncate
write("attributes.vdx", head + "<Shape ID='1' Type='Shape' " + " ".join(f"a{i}='1'" for i in range(200000)) +
      "><XForm><PinX>1</PinX><PinY>1</PinY><Width>1</Width><Height>1</Height></XForm></Shape>" + tail)
with open(f"{work}/shapes.vdx", "w") as f:
    f.write(head)
    for i in range(400000):
        f.write(shape.format(i + 1, (i % 80) * 0.1))
    f.write(tail)

# A package whose page unpacks to 3.9 GB of blanks from 4 MB: after a full
# flush deflate starts afresh, so every MB of blanks packs to the same bytes.
def bomb(path, declare_truly):
    mb = 1 << 20
    count = 3900
    prefix = b"<?xml version='1.0'?><PageContents xmlns='http://schemas.microsoft.com/office/visio/2012/main'>"
    suffix = b"</PageContents>"
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    blanks = b" " * mb
    first = c.compress(prefix) + c.flush(zlib.Z_FULL_FLUSH)
    chunk = c.compress(blanks) + c.flush(zlib.Z_FULL_FLUSH)
    packed_page = first + chunk * count + c.compress(suffix) + c.flush()
    crc = zlib.crc32(prefix)
    for _ in range(count):
        crc = zlib.crc32(blanks, crc)
    crc = zlib.crc32(suffix, crc)
    size = len(prefix) + count * mb + len(suffix)
    ct = (b"<?xml version='1.0'?><Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
          b"<Default Extension='rels' ContentType='application/vnd.openxmlformats-package.relationships+xml'/>"
          b"<Default Extension='xml' ContentType='application/xml'/>"
          b"<Override PartName='/visio/document.xml' ContentType='application/vnd.ms-visio.drawing.main+xml'/>"
          b"<Override PartName='/visio/pages/pages.xml' ContentType='application/vnd.ms-visio.pages+xml'/>"
          b"<Override PartName='/visio/pages/page1.xml' ContentType='application/vnd.ms-visio.page+xml'/></Types>")
    rel = lambda t, target: (b"<?xml version='1.0'?><Relationships xmlns='http://schemas.openxmlformats.org/package/2006/"
                             b"relationships'><Relationship Id='rId1' Type='http://schemas.microsoft.com/visio/2010/"
                             b"relationships/" + t + b"' Target='" + target + b"'/></Relationships>")
    members = [
        ("[Content_Types].xml", ct),
        ("_rels/.rels", rel(b"document", b"visio/document.xml")),
        ("visio/document.xml", b"<?xml version='1.0'?><VisioDocument xmlns='http://schemas.microsoft.com/office/visio/2012/main'/>"),
        ("visio/_rels/document.xml.rels", rel(b"pages", b"pages/pages.xml")),
        ("visio/pages/pages.xml", b"<?xml version='1.0'?><Pages xmlns='http://schemas.microsoft.com/office/visio/2012/main' "
         b"xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'><Page ID='0' NameU='Page-1'>"
         b"<PageSheet><Cell N='PageWidth' V='8.5'/><Cell N='PageHeight' V='11'/></PageSheet><Rel r:id='rId1'/></Page></Pages>"),
        ("visio/pages/_rels/pages.xml.rels", rel(b"page", b"page1.xml")),
    ]
    out, directory = b"", b""
    def add(name, packed, crc, size, declared):
        nonlocal out, directory
        common = struct.pack("<HHHHHIIIH", 20, 0, 8, 0, 0x21, crc, len(packed), declared, len(name))
        directory += struct.pack("<IH", 0x02014b50, 20) + common + struct.pack("<HHHHII", 0, 0, 0, 0, 0, len(out)) + name
        out += struct.pack("<I", 0x04034b50) + common + struct.pack("<H", 0) + name + packed
    for name, data in members:
        p = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = p.compress(data) + p.flush()
        add(name.encode(), packed, zlib.crc32(data), len(data), len(data))
    add(b"visio/pages/page1.xml", packed_page, crc, size, size if declare_truly else 1000)
    n = len(members) + 1
    out += directory + struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, n, n, len(directory), len(out), 0)
    with open(path, "wb") as f:
        f.write(out)
bomb(f"{work}/bomb-declared.vsdx", True)
bomb(f"{work}/bomb-lying.vsdx", False)
EOF
truncate -s 5G "$work/tail.vdx"

printf '%-22s %-8s %-10s %8s %8s  %s\n' case mode ended seconds peak_MB "the engine's line / what the output folder holds"

# What the folder holds (an older PDF put there first: kept or not), the
# server's private state and the filler of the full disk aside.
holds() {
  local out=$1 left
  left=$(cd "$out" && find . -mindepth 1 -not -name result.pdf -not -path './.state*' -not -name filler -printf '%P ' 2>/dev/null)
  if [ ! -e "$out/result.pdf" ]; then left="no result.pdf; $left"
  elif [ "$(head -c 9 "$out/result.pdf")" = "older PDF" ]; then left="the older result.pdf, intact; $left"
  else left="a new result.pdf of $(stat -c %s "$out/result.pdf") bytes; $left"; fi
  left=${left% }
  echo "${left%;}"
}

row() {  # name mode ended ms peak_kB line folder
  printf '%-22s %-8s %-10s %8.1f %8.0f  %s\n' "$1" "$2" "$3" "$(awk -v m="$4" 'BEGIN { print m / 1000 }')" \
    "$(awk -v k="${5:-0}" 'BEGIN { print k / 1024 }')" "${6:-}"
  printf '%-22s %-8s %-10s %8s %8s  -> %s\n' "" "" "" "" "" "$(holds "$7")"
}

fresh_out() {
  local out="$work/out-$1"
  mkdir -p "$out"
  printf 'older PDF of the same name\n' > "$out/result.pdf"
  echo "$out"
}

descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

# Runs a command under /usr/bin/time; with PAUSE set the PDF writer pauses a
# minute after its first bytes (the engine's test hook), and with KILL=SIG the
# engine gets that signal then. Sets rc and peak.
measured() {
  local pid engine_pid
  if [ -n "${PAUSE:-}${KILL:-}" ]; then
    rm -f "$work/paused"
    VZ_TEST_PAUSE_WRITE="$work/paused" /usr/bin/time -f %M -o "$work/mem" timeout -s KILL "$limit" "$@" &
    pid=$!
    if [ -n "${KILL:-}" ]; then
      for _ in $(seq 600); do [ -e "$work/paused" ] && break; sleep 0.1; done
      for engine_pid in $(descendants "$pid"); do
        [[ "$(cat "/proc/$engine_pid/comm" 2>/dev/null)" == vellumizer-engi* ]] && kill -"$KILL" "$engine_pid"
      done
    fi
    wait "$pid"
    rc=$?
  else
    /usr/bin/time -f %M -o "$work/mem" timeout -s KILL "$limit" "$@"
    rc=$?
  fi
  peak=$(tail -1 "$work/mem")
  if grep -q "terminated by signal" "$work/mem"; then rc="signal $(grep -o 'signal [0-9]*' "$work/mem" | cut -d' ' -f2)"; fi
}

# NAME INPUT [ENGINE ARGS...]: vellumizer-engine --render.
oneshot() {
  local name=$1 input=$2 out t0
  shift 2
  [[ "$name" =~ $only ]] || return 0
  out=${OUT:-$(fresh_out "$name")}
  t0=$(date +%s%N)
  measured "$engine" --render "$@" "$input" "$out/result.pdf" 2>"$work/err"
  [ "$rc" = 124 ] || [ "$rc" = 137 ] && rc="killed at ${limit}s"
  row "$name" one-shot "$rc" $(( ($(date +%s%N) - t0) / 1000000 )) "$peak" "$(head -1 "$work/err" | cut -c1-240)" "$out"
}

# NAME INPUT: through a fresh engine's Documents.Open and PrintOut, the export run's way.
server() {
  local name=$1 input=$2 out t0 answer code
  [[ "$name" =~ $only ]] && [ -n "$bench" ] || return 0
  out="$work/srv-$name"
  mkdir -p "$out"
  t0=$(date +%s%N)
  measured "$bench" "$out" "$input" >"$work/bench" 2>"$work/err"
  answer=$(awk -F'\t' 'NR == 2 { print $7 }' "$work/bench")
  [ -e "$out/0.pdf" ] && mv "$out/0.pdf" "$out/result.pdf"  # the bench prints drawing 0 to 0.pdf
  # "failure CODE: text": the engine's codes read best in hexadecimal.
  code="bench $rc"
  if [[ "$answer" =~ ^failure\ (-?[0-9]+):\ (.*)$ ]]; then
    code=${BASH_REMATCH[1]}
    answer=${BASH_REMATCH[2]}
    (( code < 0 )) && code=$(printf '0x%X' $(( code & 0xFFFFFFFF )))
  elif [ "$answer" = ok ]; then
    code=ok
  fi
  row "$name" server "$code" $(( ($(date +%s%N) - t0) / 1000000 )) "$peak" "$answer" "$out"
}

# NAME INPUT: through vellumizer-export -j 2, as a batch run renders it (its
# PDF is named after the input, so the input is copied in as result.EXT).
exported() {
  local name=$1 input=$2 out t0 copy
  [[ "$name" =~ $only ]] && [ -n "$export_bin" ] || return 0
  out=$(fresh_out "export-$name")
  copy="$work/in-$name"
  mkdir -p "$copy"
  cp "$input" "$copy/result.${input##*.}"
  t0=$(date +%s%N)
  measured "$export_bin" -j 2 --log -o "$out" "$copy/result.${input##*.}" >"$work/out" 2>"$work/err"
  row "$name" export "$rc" $(( ($(date +%s%N) - t0) / 1000000 )) "$peak" \
    "$(cat "$work/out" "$work/err" | grep -v '^ *$' | head -2 | tr '\n' ' ' | cut -c1-240)" "$out"
}

# A nearly full file system: a small tmpfs filled to the brim.
if [[ "full-disk" =~ $only ]]; then
  full=$(fresh_out full-disk)
  if mount -t tmpfs -o size=256k tmpfs "$full" 2>/dev/null; then
    mounted=$full
    printf 'older PDF of the same name\n' > "$full/result.pdf"
    dd if=/dev/zero of="$full/filler" bs=4k 2>/dev/null
    OUT=$full oneshot full-disk "$work/tiny.vdx"
  else
    echo "full-disk: skipped: cannot mount a tmpfs here (needs root)"
  fi
fi
KILL=KILL oneshot sigkill-mid-write "$work/tiny.vdx"
KILL=TERM oneshot sigterm-mid-write "$work/tiny.vdx"
PAUSE=1 oneshot time-limit-2s "$work/tiny.vdx" --timeout 2
oneshot sparse-5GB-tail "$work/tail.vdx"
oneshot zip-bomb-declared "$work/bomb-declared.vsdx"
oneshot zip-bomb-lying "$work/bomb-lying.vsdx"
oneshot attributes-200000 "$work/attributes.vdx"
oneshot shapes-400000 "$work/shapes.vdx"
KILL=KILL server sigkill-mid-print "$work/tiny.vdx"
KILL=TERM server sigterm-mid-print "$work/tiny.vdx"
server sparse-5GB-tail "$work/tail.vdx"
server zip-bomb-declared "$work/bomb-declared.vsdx"
server zip-bomb-lying "$work/bomb-lying.vsdx"
server attributes-200000 "$work/attributes.vdx"
server shapes-400000 "$work/shapes.vdx"

# The renderer's hostile table, each drawing by all three ways in.
if [ -n "$tables" ]; then
  if [ -x "$tables" ]; then
    mkdir -p "$work/tables"
    VZ_HOSTILE_KEEP="$work/tables" "$tables" --gtest_filter='HostileInput.EndsWithThePdfOrANamedFailure' >/dev/null 2>&1
    for drawing in "$work/tables"/*; do
      case_name=$(basename "$drawing")
      oneshot "$case_name" "$drawing"
      exported "$case_name" "$drawing"
      server "$case_name" "$drawing"
    done
  else
    echo "tables: skipped: no test binary at $tables"
  fi
fi
