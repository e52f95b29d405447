#!/usr/bin/env python3
"""The review page in a real browser: headless Chromium opens the page that
`vellumizer-export summarize --html` writes for a run of 400 drawings (mixed
statuses, failure kinds, warnings, pictures, entries the walk did not take,
names that try to break out of the markup) and checks what a person would
see and do: the counts, a filter read from the address's fragment (through
--dump-dom), clicks on counts, typing in the search boxes, a sort, the
pictures loading through their relative links, the detail of a row, and only
the rows in view made.

  review-page-browser.py BUILD/bin/vellumizer-export
"""
import base64
import json
import os
import random
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import headless_chromium  # noqa: E402

HOSTILE = [
    "x</script><script>window.pwned=1</script>.vsd",
    "q\"'<b>&amp; #1%.vsd",
    "<!--<script>.vsd",
    "line\nbreak.vsd",
    "100% #1 & ?x=1.vsd",
]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)


def png(path, rgb):
    """A small picture of one colour, as --thumbnails leaves beside a PDF."""
    width, height = 120, 90
    raw = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def make_run(folder):
    """The report of a run in `folder` (its drawings' paths relative to it), and what it holds."""
    rnd = random.Random(7)
    lines = [{"type": "run", "format": 2, "program": "vellumizer-export", "version": "0.1.0",
              "engine": "Vellumizer 0.1.0, engine 1a2b3c4d", "command": ["vellumizer-export", "archive", "-o", "out"],
              "cwd": folder, "shard": "1/1", "shard_by": "bytes", "planned": 0, "plan_total": 0,
              "started": "2026-12-13T15:40:00Z", "host": "test"}]
    rows = []
    names = ["building-%d/Plan %03d.vsd" % (i % 5, i) for i in range(400 - len(HOSTILE))] + HOSTILE
    for i, name in enumerate(names):
        stem = name.rsplit(".", 1)[0]
        roll = i % 20
        status = "failed" if roll in (3, 11) else "skipped" if roll == 5 else "not-done" if i == 17 else "written"
        if name == HOSTILE[1]:
            status = "failed"
        d = {"type": "drawing", "input": "archive/" + name, "output": "out/%s.pdf" % stem, "status": status,
             "pages": 1 + i % 3 if status in ("written", "skipped") else None, "ms": rnd.randint(10, 5000),
             "kind": None, "message": None, "warnings": [], "accepted": False, "thumbnail": None,
             "reason": "up-to-date" if status == "skipped" else None}
        if status in ("written", "skipped"):
            d["thumbnail"] = "out/%s.png" % stem
            png(os.path.join(folder, d["thumbnail"]), (40 + i % 200, 120, 200))
            with open(os.path.join(folder, d["output"]), "wb") as f:
                f.write(b"%PDF-1.4 stand-in " + stem.encode())
            if i % 9 == 0:
                d["warnings"] = ["an ink stroke was left out" if i % 2 else "font \"Segoe UI\" drawn as \"DejaVu Sans\""]
        elif status == "failed":
            d["kind"] = "timeout" if i % 3 == 0 else "corrupt"
            d["message"] = "<b>no</b> record %d" % i
        rows.append(d)
    # A name that is not UTF-8: U+FFFD in its text, its bytes in base64.
    raw = b"archive/building-1/\xff caf\xe9.vsd"
    rows.append({"type": "drawing", "input": raw.decode("utf-8", "replace"), "input_base64": base64.b64encode(raw).decode(),
                 "output": b"out/building-1/\xff caf\xe9.pdf".decode("utf-8", "replace"),
                 "output_base64": base64.b64encode(b"out/building-1/\xff caf\xe9.pdf").decode(),
                 "status": "written", "pages": 1, "ms": 5, "warnings": [], "thumbnail": None})
    os.makedirs(os.path.join(folder, "out", "building-1"), exist_ok=True)
    with open(os.path.join(folder.encode(), b"out/building-1/\xff caf\xe9.pdf"), "wb") as f:
        f.write(b"%PDF-1.4 stand-in")
    entries = [{"type": "entry", "input": "archive/building-%d/.hidden-%d.vsd" % (i, i), "status": "skipped",
                "reason": "hidden", "message": "a hidden file"} for i in range(2)]
    entries.append({"type": "entry", "input": "archive/building-3/~$Plan.vsd", "status": "skipped",
                    "reason": "owner-file", "message": "a lock file of the drawing program"})
    lines[0]["planned"] = lines[0]["plan_total"] = len(rows)
    counts = Counter(d["status"] for d in rows)
    lines += rows + entries
    lines.append({"type": "summary", "shard": "1/1", "drawings": len(rows), "written": counts["written"],
                  "skipped": counts["skipped"], "failed": counts["failed"], "not_done": counts["not-done"],
                  "started": "2026-12-13T15:40:00Z", "ended": "2026-12-13T15:41:00Z"})
    report = os.path.join(folder, "run.jsonl")
    with open(report, "w", encoding="utf-8") as f:
        for line in lines:
            f.write(json.dumps(line) + "\n")
    return report, rows, entries


def make_earlier(folder, rows):
    """An earlier run of the same archive into old/: most drawings the same
    bytes, some failing then and written now or the other way round, some
    PDFs that differ (and cannot be read: stand-ins), some drawings in one
    run only. Its report, and the changes expected."""
    lines, expected = [], Counter()
    for i, now in enumerate(rows):
        if i % 50 == 1:
            expected["only-now"] += 1
            continue
        stem = now["output"][len("out/"):-len(".pdf")]
        d = {"type": "drawing", "input": now["input"], "output": "old/%s.pdf" % stem, "status": now["status"],
             "pages": now["pages"], "warnings": [], "thumbnail": None}
        if now["status"] == "failed" and now["kind"] == "corrupt":
            d["status"] = "written"
        elif now["status"] == "written" and i % 40 == 0:
            d["status"] = "failed"
            d["kind"] = "corrupt"
        if d["status"] in ("written", "skipped"):
            d["thumbnail"] = "old/%s.png" % stem
            png(os.path.join(folder, d["thumbnail"]), (200, 120, 40 + i % 200))
            with open(os.path.join(folder, d["output"]), "wb") as f:
                f.write(b"%PDF-1.4 stand-in " + stem.encode() + (b" changed" if i % 25 == 2 else b""))
        if d["status"] != now["status"]:
            expected["newly-failed" if now["status"] == "failed" else "newly-written"] += 1
        elif now["status"] in ("written", "skipped"):
            expected["not-compared" if i % 25 == 2 else "same"] += 1
        else:
            expected["not-compared"] += 1
        lines.append(d)
    for name in ("archive/removed-1.vsd", "archive/removed-2.vsd"):
        lines.append({"type": "drawing", "input": name, "output": "old/%s.pdf" % name[8:-4], "status": "written",
                      "pages": 1, "warnings": [], "thumbnail": None})
        expected["only-earlier"] += 1
    report = os.path.join(folder, "earlier.jsonl")
    with open(report, "w", encoding="utf-8") as f:
        for line in lines:
            f.write(json.dumps(line) + "\n")
    return report, expected


def status_of(d):
    if d["status"] == "written":
        return "warned" if d["warnings"] else "written"
    return d["status"]


def settle(browser, ms=0):
    browser.evaluate("new Promise(function (r) { setTimeout(function () { requestAnimationFrame(function () { r(); }); }, %d); })" % ms)


def shown(browser):
    return int(browser.evaluate("document.getElementById('shown').dataset.count"))


def chips(browser, facet):
    return browser.evaluate("Object.fromEntries(Array.from(document.querySelectorAll('[data-facet=%s]'))"
                            ".map(function (c) { return [c.dataset.key, Number(c.lastChild.textContent)]; }))" % facet)


def pictures_in_view(browser):
    """The pictures of each card in view, as their widths once loaded (-1 not yet); the cards below wait."""
    deadline = time.monotonic() + 20
    while True:
        settle(browser, 100)
        cards = browser.evaluate("Array.from(document.querySelectorAll('.card')).filter(function (c) {"
                                 " return c.getBoundingClientRect().top < innerHeight; }).map(function (c) {"
                                 " return Array.from(c.querySelectorAll('img')).map(function (i) {"
                                 " return i.complete ? i.naturalWidth : -1; }); })")
        if (cards and all(-1 not in c for c in cards)) or time.monotonic() > deadline:
            return cards


def main():
    command = os.path.abspath(sys.argv[1])
    if not headless_chromium.executable():
        print("no chromium: scripts/setup.sh installs it")
        return 77
    folder = tempfile.mkdtemp(prefix="vz-review-page-")
    report, rows, entries = make_run(folder)
    page = os.path.join(folder, "out", "index.html")
    out = subprocess.run([command, "summarize", "--html", page, report], cwd=folder, capture_output=True, text=True)
    check(out.returncode == 3 and os.path.exists(page), "summarize wrote the page: %s %s" % (out.returncode, out.stderr))
    url = "file://" + page
    statuses = Counter(status_of(d) for d in rows)
    failed = [d for d in rows if d["status"] == "failed"]

    # A filter in the fragment, as a link or a script opens the page.
    dom = headless_chromium.dump_dom(url + "#status=failed&kind=timeout&sort=-change")  # no comparison: by path
    timeouts = sum(1 for d in failed if d["kind"] == "timeout")
    check('data-count="%d"' % timeouts in dom, "the fragment's filter: %d timeouts shown" % timeouts)
    check(dom.count('class="row s3') == timeouts and dom.count('class="row s0') == 0,
          "only failed rows made: %d" % dom.count('class="row s3'))

    with headless_chromium.Chromium() as browser:
        browser.open(url)
        settle(browser)
        check(browser.evaluate("window.pwned") is None and browser.evaluate("document.scripts.length") == 2,
              "no name ran as script")
        total = len(rows) + len(entries)
        check(shown(browser) == total, "every drawing and entry listed: %d" % shown(browser))
        made = browser.evaluate("document.querySelectorAll('.row').length")
        check(0 < made < 100, "only the rows in view are made: %d" % made)
        counted = chips(browser, "status")
        expected = {"written": statuses["written"], "warned": statuses["warned"], "skipped": statuses["skipped"],
                    "failed": statuses["failed"], "not-done": statuses["not-done"], "not-taken": len(entries)}
        check(counted == expected, "counts per status: %s, not %s" % (counted, expected))
        kinds = Counter(d["kind"] for d in failed)
        check(chips(browser, "kind") == dict(kinds), "counts per kind: %s" % chips(browser, "kind"))
        reasons = chips(browser, "reason")
        check(reasons == {"up-to-date": statuses["skipped"], "hidden": 2, "owner-file": 1}, "counts per reason: %s" % reasons)

        # Clicks on counts filter; each facet counts what a click would show.
        browser.click("[data-facet=status][data-key=failed]")
        settle(browser)
        check(shown(browser) == len(failed), "failed: %d shown" % shown(browser))
        check(browser.evaluate("Array.from(document.querySelectorAll('.row')).every(function (r) { return r.classList.contains('s3'); })"),
              "only failed rows")
        check(browser.evaluate("location.hash") == "#status=failed", "the filter in the fragment: %s" % browser.evaluate("location.hash"))
        check(chips(browser, "status")["written"] == statuses["written"], "the status facet still counts the others")
        browser.click("[data-facet=kind][data-key=corrupt]")
        settle(browser)
        check(shown(browser) == kinds["corrupt"], "failed and corrupt: %d" % shown(browser))
        browser.click("[data-facet=status][data-key=written]")
        settle(browser)
        check(shown(browser) == kinds["corrupt"], "written or failed, and corrupt: %d" % shown(browser))
        browser.click("#clear")
        browser.click("[data-facet=reason][data-key=hidden]")
        settle(browser)
        check(shown(browser) == 2 and browser.evaluate("document.querySelector('.row .status').textContent") == "not taken",
              "entries not taken, by reason")
        browser.click("#clear")

        # Typing: a path substring (any case), a warning's words.
        browser.type("#q", "BUILDING-2/")
        settle(browser, 300)
        in_two = sum(1 for d in rows if "building-2/" in d["input"])
        check(shown(browser) == in_two, "path contains building-2/: %d of %d" % (shown(browser), in_two))
        browser.click("#clear")
        browser.type("#w", "ink stroke")
        settle(browser, 300)
        inked = sum(1 for d in rows if any("ink stroke" in w for w in d["warnings"]))
        check(shown(browser) == inked, "warning contains 'ink stroke': %d of %d" % (shown(browser), inked))
        browser.click("#clear")

        # Hostile names shown as their text, linked by their bytes.
        for name in HOSTILE:
            browser.evaluate("location.hash = 'q=' + encodeURIComponent(%s)" % json.dumps(name.split("\n")[0]))
            settle(browser, 50)
            cell = browser.evaluate("(function () { var c = document.querySelector('.row .path'); return c && "
                                    "[c.textContent, c.querySelector('a') ? c.querySelector('a').getAttribute('href') : null]; })()")
            check(cell is not None and cell[0] == "archive/" + name, "the name as text: %r" % (cell,))
            d = next(d for d in rows if d["input"] == "archive/" + name)
            if cell and d["status"] in ("written", "skipped"):
                # Where a click goes: the link resolved against the page's address.
                target = browser.evaluate("decodeURIComponent(new URL(%s, location.href).pathname)" % json.dumps(cell[1]))
                check(target == os.path.join(folder, d["output"]), "the link reaches its PDF: %s" % target)
        browser.evaluate("location.hash = 'q=caf'")
        settle(browser, 50)
        check(browser.evaluate("document.querySelector('.row .path a').getAttribute('href')") == "building-1/%FF%20caf%E9.pdf",
              "a name that is not UTF-8 linked by its bytes")

        # A sort by time, kept in the fragment.
        browser.evaluate("location.hash = ''")
        settle(browser, 50)
        browser.click(".head div:nth-child(5)")
        settle(browser)
        times = browser.evaluate("Array.from(document.querySelectorAll('.row')).map(function (r) { return r.children[4].textContent; })"
                                 ".filter(Boolean).map(Number)")
        check(len(times) > 10 and times == sorted(times), "sorted by time: %s" % times[:12])
        check("sort=ms" in browser.evaluate("location.hash"), "the order in the fragment")
        browser.click(".head div:nth-child(5)")
        settle(browser)
        times = browser.evaluate("Array.from(document.querySelectorAll('.row')).map(function (r) { return r.children[4].textContent; })"
                                 ".filter(Boolean).map(Number)")
        check(times == sorted(times, reverse=True), "a second click turns it round")

        # Scrolling to the end makes the last rows.
        browser.evaluate("location.hash = ''")
        settle(browser, 50)
        browser.evaluate("scrollTo(0, document.body.scrollHeight)")
        settle(browser, 50)
        last = browser.evaluate("Array.from(document.querySelectorAll('.row .path')).map(function (c) { return c.textContent; }).pop()")
        paths = sorted([d["input"] for d in rows] + [e["input"] for e in entries])
        check(last == paths[-1], "the last row in view at the end: %r" % last)
        browser.evaluate("scrollTo(0, 0)")

        # The pictures, through their relative links.
        browser.click("[data-view=grid]")
        pictures = [w for card in pictures_in_view(browser) for w in card]
        check(len(pictures) > 5 and all(w == 120 for w in pictures), "the pictures in view load (those below wait): %s" % pictures[:10])
        check("view=grid" in browser.evaluate("location.hash"), "the view in the fragment")
        browser.click("[data-view=table]")

        # A row's detail: its message as text.
        browser.click("[data-facet=status][data-key=failed]")
        settle(browser)
        browser.click(".row .status")
        settle(browser)
        message = browser.evaluate("Array.from(document.querySelectorAll('#detail dd')).map(function (d) { return d.textContent; })")
        check(not browser.evaluate("document.getElementById('detail').hidden") and
              any(m.startswith("<b>no</b> record") for m in message), "the detail of a failure: %s" % message)

    # Against an earlier run: a facet of the changes, the most changed
    # first, the earlier picture beside the new one.
    earlier, expected = make_earlier(folder, rows)
    out = subprocess.run([command, "summarize", "--html", page, report, "--compare-with", earlier], cwd=folder,
                         capture_output=True, text=True)
    check(out.returncode == 3, "summarize compared: %s %s" % (out.returncode, out.stderr))
    with headless_chromium.Chromium() as browser:
        browser.open(url)
        settle(browser)
        counted = {k: v for k, v in chips(browser, "change").items() if v}
        check(counted == dict(expected), "counts per change: %s, not %s" % (counted, dict(expected)))
        first = browser.evaluate("Array.from(document.querySelectorAll('.row .change')).slice(0, 3).map(function (c) { return c.textContent; })")
        check(first == ["newly failed"] * 3, "the most changed first: %s" % first)
        browser.click("[data-facet=change][data-key=only-earlier]")
        settle(browser)
        check(browser.evaluate("Array.from(document.querySelectorAll('.row .path')).map(function (c) { return c.textContent; })")
              == ["archive/removed-1.vsd", "archive/removed-2.vsd"], "the drawings only the earlier run had, as rows")
        browser.click("#clear")
        browser.click("[data-facet=change][data-key=same]")
        browser.click("[data-view=grid]")
        pictures = pictures_in_view(browser)
        check(len(pictures) > 3 and all(p == [120, 120] for p in pictures),
              "the earlier and the new picture side by side: %s" % pictures[:6])
    subprocess.run(["rm", "-rf", folder])
    print("%d failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
