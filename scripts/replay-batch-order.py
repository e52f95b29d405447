#!/usr/bin/env python3
"""Replays a run's measured times in two start orders: the drawings' sorted
order and the largest (by bytes) first, each drawing handed to the first
free of JOBS workers, and prints the wall time of each. A benchmark, not a
test: the measured times come from a report of vellumizer-export.

    scripts/replay-batch-order.py REPORT [JOBS] [COUNT]

COUNT: replay only the first COUNT drawings in sorted order (a smaller run).
"""
import heapq
import json
import os
import sys


def wall(times, jobs):
    free = [0] * jobs
    for t in times:
        start = heapq.heappop(free)
        heapq.heappush(free, start + t)
    return max(free)


def main():
    report = sys.argv[1]
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    count = int(sys.argv[3]) if len(sys.argv) > 3 else None
    cwd, rows = "", []
    for line in open(report):
        j = json.loads(line)
        if j["type"] == "run":
            cwd = j.get("cwd", "")
        elif j["type"] == "drawing" and j.get("ms") is not None:
            path = os.path.join(cwd, j["input"])
            rows.append((j["input"], os.path.getsize(path) if os.path.exists(path) else 0, j["ms"]))
    rows.sort()
    rows = rows[:count] if count else rows
    planned = wall([ms for _, _, ms in rows], jobs)
    largest = wall([ms for _, _, ms in sorted(rows, key=lambda r: -r[1])], jobs)
    ideal = max(sum(ms for _, _, ms in rows) / jobs, max(ms for _, _, ms in rows))
    print("%d drawings, %d workers: sorted order %d ms, largest first %d ms (%.0f%% less), bound %d ms"
          % (len(rows), jobs, planned, largest, 100.0 * (planned - largest) / planned, ideal))


if __name__ == "__main__":
    main()
