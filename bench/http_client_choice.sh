#!/usr/bin/env bash
# Our blocking HttpClient on a worker thread (the station's way) against Qt's
# QNetworkAccessManager on the main thread, against the device simulator on
# 127.0.0.1 that is healthy (status document, or the preset command:
# healthy-command), silent (accepts and never answers), slow (answers
# after 2.5 s), huge (8 MiB documents), closes after carrying out a command
# (closed-command) or is down (connections refused), set before anything
# connects.
#
#   bench/http_client_choice.sh BUILD_DIR [REQUESTS]
#
# Every (client, fault) runs bench_http_client_choice once in a fresh process
# with a simulator of its own: REQUESTS (default 200) sequential GETs of the
# status document, or of the preset command for healthy-command,
# closed-command and down. The silent and slow faults cost 2.5-3 s a request,
# so they make CHOICE_BENCH_TIMED_REQUESTS (default 10) instead. Every case is run
# CHOICE_BENCH_RUNS times (default 3); the table shows the median of each
# figure over the runs and every distinct outcome seen. "device got" counts
# the requests the simulator logged, so a request sent twice shows.
#
# Then the cost of the client alone: a bare QCoreApplication that constructs
# one client (or none) and makes one healthy request, its resident memory and
# the shared objects mapped, from /proc/self/smaps.
#
# CHOICE_BENCH_FAULTS picks the faults (default "healthy healthy-command
# silent slow huge closed-command down"); CHOICE_BENCH_KEEP=FILE keeps every
# raw line.
set -euo pipefail
BUILD="$(cd "${1:?build directory}" && pwd)"
REQUESTS="${2:-200}"
exec /usr/bin/python3 - "$BUILD" "$REQUESTS" <<'PY'
import os, statistics, subprocess, sys, threading

build, requests = sys.argv[1], int(sys.argv[2])
program = os.path.join(build, "bench/bench_http_client_choice")
simulator = os.path.join(build, "tools/devicesim/talvoris-devicesim")
runs = int(os.environ.get("CHOICE_BENCH_RUNS", "3"))
timed_requests = int(os.environ.get("CHOICE_BENCH_TIMED_REQUESTS", "10"))
faults = os.environ.get("CHOICE_BENCH_FAULTS",
                        "healthy healthy-command silent slow huge closed-command down").split()
keep = os.environ.get("CHOICE_BENCH_KEEP")
clients = ["thread", "qnam"]
# The simulator's control command for each device behaviour.
controls = {"healthy": None, "healthy-command": None, "silent": "silent", "slow": "slow 2500",
            "huge": "huge 8388608", "closed-command": "closed-command", "down": "down"}
commands = {"healthy-command", "closed-command", "down"}
timed = {"silent", "slow"}
raw = open(keep, "w") if keep else None


class Simulator:
    """The device simulator on 127.0.0.1, its fault set before anything
    connects; counts the requests it logs."""

    def __init__(self, fault):
        self.proc = subprocess.Popen([simulator, "--port", "0", "--log", "--control"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        first = self.proc.stdout.readline()
        self.port = int(first.split("127.0.0.1:")[1].split()[0].strip("/"))
        self.requests = 0
        self.lock = threading.Lock()
        if controls[fault]:
            self.proc.stdin.write(controls[fault] + "\n")
            self.proc.stdin.flush()
            line = self.proc.stdout.readline()
            assert line.startswith("fault "), line
        self.reader = threading.Thread(target=self._count, daemon=True)
        self.reader.start()

    def _count(self):
        for line in self.proc.stdout:
            if line.startswith("GET "):
                with self.lock:
                    self.requests += 1

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.reader.join(5)
        return self.requests


def fields(line):
    return dict(part.split("=", 1) for part in line.split() if "=" in part)


def one_case(client, fault):
    sim = Simulator(fault)
    try:
        count = timed_requests if fault in timed else requests
        args = [program, "--client", client, "--base", f"http://127.0.0.1:{sim.port}",
                "--requests", str(count)]
        if fault in commands:
            args.append("--command")
        out = subprocess.run(args, check=True, capture_output=True, text=True, timeout=900).stdout
    finally:
        got = sim.stop()
    line = out.strip().splitlines()[-1]
    if raw:
        raw.write(f"fault={fault} device_got={got} {line}\n")
    r = fields(line)
    r["device_got"] = got
    return r


def med(values):
    return statistics.median(float(v) for v in values)


print(f"{'client':6s} {'device':14s} {'reqs':>4s} {'RSS before':>10s} {'after':>7s} "
      f"{'peak':>7s} {'late max':>8s} {'median':>8s} {'max':>8s} {'body max':>9s} "
      f"{'dev got':>7s}  outcome/sent", flush=True)
results = {}
for run in range(runs):
    for fault in faults:
        for client in clients:
            results.setdefault((client, fault), []).append(one_case(client, fault))
for fault in faults:
    for client in clients:
        rs = results[(client, fault)]
        outcomes = sorted({r["outcomes"] for r in rs})
        print(f"{client:6s} {fault:14s} {rs[0]['requests']:>4s} "
              f"{med(r['rss_before_kib'] for r in rs) / 1024:8.1f} M "
              f"{med(r['rss_after_kib'] for r in rs) / 1024:5.1f} M "
              f"{med(r['hwm_kib'] for r in rs) / 1024:5.1f} M "
              f"{med(r['late_max_ms'] for r in rs):5.1f} ms "
              f"{med(r['median_ms'] for r in rs):5.1f} ms {med(r['max_ms'] for r in rs):5.0f} ms "
              f"{med(r['bytes_max'] for r in rs) / 1024:6.0f} K "
              f"{med(r['device_got'] for r in rs):7.0f}  {' | '.join(outcomes)}", flush=True)
print(f"\n{runs} runs a case, medians; silent and slow make {timed_requests} requests, the rest "
      f"{requests}; late max = worst lateness of a 10 ms timer on the main thread; median and "
      f"max = one request, issued on the main thread until its result is back there; body max "
      f"= most body bytes read in one request (before the cap for huge); dev got = requests "
      f"the simulator logged")

print("\n== A bare QCoreApplication: one client constructed, one healthy request", flush=True)
bare = {}
for run in range(runs):
    for client in ["none", "thread", "qnam"]:
        sim = Simulator("healthy")
        try:
            out = subprocess.run([program, "--bare", client, "--base",
                                  f"http://127.0.0.1:{sim.port}"],
                                 check=True, capture_output=True, text=True, timeout=60).stdout
        finally:
            sim.stop()
        lines = out.strip().splitlines()
        if raw:
            raw.writelines(line + "\n" for line in lines)
        r = fields(lines[0])
        r["libs"] = {l.split()[1]: int(l.split()[2]) for l in lines[1:] if l.startswith("lib ")}
        bare.setdefault(client, []).append(r)
for client in ["none", "thread", "qnam"]:
    rs = bare[client]
    net = med(r["libs"].get(next((p for p in r["libs"] if "libQt6Network" in p), ""), 0)
              for r in rs)
    print(f"{client:6s} result={rs[0]['result']:4s} RSS {med(r['rss_kib'] for r in rs) / 1024:5.1f} M"
          f"  peak {med(r['hwm_kib'] for r in rs) / 1024:5.1f} M  threads "
          f"{med(r['threads'] for r in rs):.0f}  shared objects {med(r['libraries'] for r in rs):.0f}"
          f"  of which libQt6Network resident {net:.0f} K", flush=True)
for a, b in [("none", "thread"), ("thread", "qnam")]:
    la, lb = bare[a][0]["libs"], bare[b][0]["libs"]
    print(f"mapped in {b} and not in {a}: " +
          (", ".join(f"{os.path.basename(p)} ({lb[p]} K)" for p in sorted(set(lb) - set(la)))
           or "none"))
    print(f"mapped in {a} and not in {b}: " +
          (", ".join(os.path.basename(p) for p in sorted(set(la) - set(lb))) or "none"))
PY
