#!/usr/bin/env python3
"""Benchmark of summarize's review page for a large run: writes a made-up
report of N drawings (default 100,000: mixed statuses, failure kinds,
warnings, pictures, entries the walk did not take), has `vellumizer-export
summarize --html` write the page, opens it in headless Chromium and prints
the page's size, the time summarize took, Chromium's first contentful paint
and the moment the page's table is usable (the mark `vz-usable` its script
sets after the first rows are drawn; for a page without it, the load
event), then the time a status filter and a sort take in the page.

  scripts/bench-review-page.py [--drawings N] [--compare] [--command PATH] [--keep DIR]

--compare also gives summarize an earlier report of the same drawings (their
PDFs are not there, so nothing is rendered: this measures the page with its
comparison columns). --command names another build's vellumizer-export (an
older one, for the figure before). Not a test: run it by hand.
"""
import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "batch"))
import headless_chromium  # noqa: E402

KINDS = ["corrupt", "unsupported", "timeout", "too-large", "no-pages", "engine-crash", "out-of-memory"]
WARNINGS = ["font \"Segoe UI\" drawn as \"DejaVu Sans\"", "an ink stroke was left out", "a picture could not be read",
            "text overflows its shape on page %d", "a gradient drawn as a flat fill", "a custom pattern drawn plain"]
REASONS = ["hidden", "owner-file", "dangling-link", "unreadable", "special-file", "path-too-long"]


def report(path, n, seed, started):
    rnd, names = random.Random(seed), random.Random(1)  # the same drawings in every run
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps({"type": "run", "format": 2, "program": "vellumizer-export", "version": "0.1.0",
                            "engine": "Vellumizer 0.1.0, engine 1a2b3c4d", "engine_id": "1a2b3c4d",
                            "command": ["vellumizer-export", "archive", "-o", "out", "--thumbnails"],
                            "cwd": os.path.dirname(path), "shard": "1/1", "shard_by": "bytes", "planned": n,
                            "plan_total": n, "started": started, "host": "bench"}) + "\n")
        counts = {"written": 0, "skipped": 0, "failed": 0, "not-done": 0}
        for i in range(n):
            folder = "archive/site-%03d/building-%02d/floor-%d" % (i // 2000, (i // 100) % 20, (i // 20) % 5)
            name = "%s %05d.%s" % (names.choice(["Plan", "Network", "Rack", "Wiring", "Org chart"]), i,
                                   names.choice(["vsd", "vsdx", "vdx"]))
            stem = name.rsplit(".", 1)[0]
            roll = rnd.random()
            status = "written" if roll < 0.93 else "skipped" if roll < 0.955 else "failed" if roll < 0.995 else "not-done"
            counts[status] += 1
            out = "out/%s/%s.pdf" % (folder[len("archive/"):], stem)
            d = {"type": "drawing", "input": folder + "/" + name, "output": out, "status": status,
                 "pages": rnd.randint(1, 6) if status in ("written", "skipped") else None,
                 "ms": rnd.randint(20, 4000), "bytes": rnd.randint(9000, 900000), "kind": None, "message": None,
                 "warnings": [], "accepted": False, "thumbnail": None, "sha256": None, "copy_of": None,
                 "reason": "up-to-date" if status == "skipped" else None, "renamed": False}
            if status in ("written", "skipped"):
                d["thumbnail"] = out[:-4] + ".png"
                if rnd.random() < 0.06:
                    w = rnd.choice(WARNINGS)
                    d["warnings"] = [w % rnd.randint(1, 6) if "%d" in w else w]
            elif status == "failed":
                d["kind"] = rnd.choice(KINDS)
                d["message"] = "the drawing could not be rendered (%s, record at byte %d)" % (d["kind"], rnd.randint(0, 10 ** 6))
            f.write(json.dumps(d) + "\n")
            if i % 100 == 0:
                f.write(json.dumps({"type": "entry", "input": folder + "/.~lock.%s#" % name, "status": "skipped",
                                    "reason": rnd.choice(REASONS), "message": "not taken"}) + "\n")
        f.write(json.dumps({"type": "summary", "shard": "1/1", "drawings": n, "written": counts["written"],
                            "skipped": counts["skipped"], "failed": counts["failed"], "not_done": counts["not-done"],
                            "started": started, "ended": started}) + "\n")


def measure(browser, url):
    load = browser.open(url, timeout=600)
    browser.evaluate("new Promise(function (r) { requestAnimationFrame(function () { setTimeout(r, 0); }); })")
    timing = browser.evaluate("""(function () {
      var paint = performance.getEntriesByName('first-contentful-paint')[0];
      var usable = performance.getEntriesByName('vz-usable')[0];
      var nav = performance.getEntriesByType('navigation')[0];
      return {paint: paint ? paint.startTime : null, usable: usable ? usable.startTime : null,
              load: nav ? nav.loadEventEnd : null, nodes: document.getElementsByTagName('*').length};
    })()""")
    timing["wall_load"] = load * 1000
    if timing["usable"] is not None:
        timing["filter"] = browser.evaluate("""new Promise(function (r) {
          var t = performance.now();
          document.querySelector('[data-facet=status][data-key=failed]').click();
          requestAnimationFrame(function () { r(performance.now() - t); });
        })""")
        timing["sort"] = browser.evaluate("""new Promise(function (r) {
          var t = performance.now();
          document.querySelector('#clear').click();
          document.querySelectorAll('.head div')[4].click();
          requestAnimationFrame(function () { r(performance.now() - t); });
        })""")
        timing["scroll"] = browser.evaluate("""new Promise(function (r) {
          var t = performance.now();
          scrollTo(0, document.body.scrollHeight / 2);
          requestAnimationFrame(function () { requestAnimationFrame(function () {
            r([performance.now() - t, document.querySelectorAll('.row').length]); }); });
        })""")
    return timing


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--drawings", type=int, default=100000)
    parser.add_argument("--compare", action="store_true")
    parser.add_argument("--command", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build",
                                                          "bin", "vellumizer-export"))
    parser.add_argument("--keep", help="write the run and the page into this folder and keep them")
    parser.add_argument("--runs", type=int, default=3, help="page loads to measure (a fresh browser each)")
    args = parser.parse_args()
    if not headless_chromium.executable():
        sys.exit("bench-review-page: no chromium (scripts/setup.sh installs it)")
    folder = args.keep or tempfile.mkdtemp(prefix="vz-review-bench-")
    os.makedirs(folder, exist_ok=True)
    run = os.path.join(folder, "run.jsonl")
    report(run, args.drawings, 1, "2026-12-13T15:40:00Z")
    command = [args.command, "summarize", "--html", os.path.join(folder, "index.html"), run]
    if args.compare:
        earlier = os.path.join(folder, "earlier.jsonl")
        report(earlier, args.drawings, 2, "2026-11-01T09:00:00Z")
        command += ["--compare-with", earlier]
    start = time.monotonic()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=False)
    took = time.monotonic() - start
    page = os.path.join(folder, "index.html")
    print("drawings %d%s: page %.1f MB, summarize %.2f s" % (args.drawings, " (compared)" if args.compare else "",
                                                             os.path.getsize(page) / 1e6, took))
    for i in range(args.runs):
        with headless_chromium.Chromium() as browser:
            t = measure(browser, "file://" + page)
        line = "load %d: first paint %s ms, usable %s ms, load event %s ms, %d elements" % (
            i + 1, fmt(t["paint"]), fmt(t["usable"]), fmt(t["load"]), t["nodes"])
        if "filter" in t:
            line += "; filter %s ms, sort %s ms, scroll %s ms (%d rows made)" % (
                fmt(t["filter"]), fmt(t["sort"]), fmt(t["scroll"][0]), t["scroll"][1])
        print(line, flush=True)
    if not args.keep:
        subprocess.run(["rm", "-rf", folder])


def fmt(ms):
    return "-" if ms is None else "%.0f" % ms


if __name__ == "__main__":
    main()
