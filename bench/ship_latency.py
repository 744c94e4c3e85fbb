#!/usr/bin/env python3
"""Latency of `zeqlog ship` from an append to the row being queryable.

Starts `zeqlog ship --interval I` on a fresh Logs folder against a running
ClickHouse server, then appends one event at a time (as the logger does:
open, insert, close) and polls the server every 10 ms until the row is
there. Prints the median, 95th percentile and maximum.
Usage: bench/ship_latency.py ZEQLOG URL DATABASE INTERVAL [APPENDS]
"""
import os, statistics, sqlite3, subprocess, sys, tempfile, time, urllib.parse, urllib.request

zeqlog, url, database, interval = sys.argv[1:5]
appends = int(sys.argv[5]) if len(sys.argv) > 5 else 20

CREATE = ("create table if not exists Logs (Id int Primary key, Title VARCHAR[255] NOT NULL, "
          "SessionGuid VARCHAR[50] NOT NULL, Detail text, EventTime varchar[50], EventType int );")


def append(path, title):
    db = sqlite3.connect(path)
    db.execute(CREATE)
    db.execute("insert into Logs (Title, Detail, EventTime, EventType, SessionGuid) values (?, '', ?, 0, ?)",
               (title, time.strftime("%d/%m/%Y %H:%M:%S"), "{00000000-0000-4000-8000-000000000000}"))
    db.commit()
    db.close()


def count(title):
    sql = f"SELECT count() FROM {database}.events WHERE title = '{title}'"
    with urllib.request.urlopen(url + "?query=" + urllib.parse.quote(sql), timeout=10) as answer:
        return int(answer.read().strip() or 0)


with tempfile.TemporaryDirectory() as folder:
    log = os.path.join(folder, "Latency_202503.zeqlog")
    append(log, "Application Start")
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(folder, "state"))
    ship = subprocess.Popen([zeqlog, "ship", "--to", url, "--database", database, "--create",
                             "--interval", interval, folder], env=env, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        while count("Application Start") == 0:
            if time.monotonic() > deadline:
                sys.exit("ship sent nothing in 30 s")
            time.sleep(0.05)
        delays = []
        for i in range(appends):
            title = f"Latency {os.getpid()} {i}"
            start = time.monotonic()
            append(log, title)
            while count(title) == 0:
                time.sleep(0.01)
            delays.append(time.monotonic() - start)
            time.sleep(0.1)
    finally:
        ship.terminate()
        ship.wait()
    delays.sort()
    p95 = delays[min(len(delays) - 1, int(0.95 * len(delays)))]
    print(f"ship --interval {interval}: append to queryable row over {appends} appends: "
          f"median {statistics.median(delays) * 1000:.0f} ms, p95 {p95 * 1000:.0f} ms, max {delays[-1] * 1000:.0f} ms")
