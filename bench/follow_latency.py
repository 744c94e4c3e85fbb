#!/usr/bin/env python3
"""Latency of `zeqlog follow` from an append to the printed line.

Starts `zeqlog follow --json --interval I` on a fresh Logs folder, then appends
one event at a time (as the logger does: open, insert, close) and waits for
its line on zeqlog's output. Prints the median, 95th percentile and maximum.
Usage: bench/follow_latency.py ZEQLOG INTERVAL [APPENDS]
"""
import os, select, sqlite3, statistics, subprocess, sys, tempfile, time

zeqlog, interval = sys.argv[1], sys.argv[2]
appends = int(sys.argv[3]) if len(sys.argv) > 3 else 40

CREATE = ("create table if not exists Logs (Id int Primary key, Title VARCHAR[255] NOT NULL, "
          "SessionGuid VARCHAR[50] NOT NULL, Detail text, EventTime varchar[50], EventType int );")


def append(path, title):
    db = sqlite3.connect(path)
    db.execute(CREATE)
    db.execute("insert into Logs (Title, Detail, EventTime, EventType, SessionGuid) values (?, '', ?, 0, ?)",
               (title, time.strftime("%d/%m/%Y %H:%M:%S"), "{00000000-0000-4000-8000-000000000000}"))
    db.commit()
    db.close()


with tempfile.TemporaryDirectory() as folder:
    log = os.path.join(folder, "Bench_202503.zeqlog")
    append(log, "Application Start")
    follow = subprocess.Popen([zeqlog, "follow", "--json", "--interval", interval, folder],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if b"following" not in follow.stderr.readline():
        sys.exit("zeqlog follow did not start")
    latencies = []
    for i in range(appends):
        time.sleep(0.03 + (i % 7) * 0.011)  # appends land anywhere in the poll cycle
        start = time.monotonic()
        append(log, f"Event {i}")
        ready, _, _ = select.select([follow.stdout], [], [], 10)
        if not ready:
            sys.exit(f"no line for append {i}")
        line = follow.stdout.readline()
        latencies.append(time.monotonic() - start)
        if f"Event {i}".encode() not in line:
            sys.exit(f"unexpected line: {line!r}")
    follow.terminate()
    follow.wait()
    ms = sorted(x * 1000 for x in latencies)
    print(f"  --interval {interval}: median {statistics.median(ms):.1f} ms, "
          f"95th percentile {ms[int(len(ms) * 0.95) - 1]:.1f} ms, max {ms[-1]:.1f} ms ({appends} appends)")
