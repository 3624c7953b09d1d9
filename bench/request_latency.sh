#!/usr/bin/env bash
# How fast the station answers on the session bus while its device misbehaves:
# for the window program (under Xvfb, with a station of its own) and for
# `talvoris --service` (no display), against a device simulator on 127.0.0.1
# that is healthy, silent (accepts and never answers), slow (answers after
# 2.5 s) or huge (8 MiB documents), set from the start.
#
#   bench/request_latency.sh BUILD_DIR [SECONDS] [STATUS_RUNS]
#
# Each case has a private session bus, folders and a simulator of its own.
# From 2 s after the program's Control interface first answers (so the
# window's own start-up is not counted; LATENCY_BENCH_SETTLE=S), a property read
# (org.freedesktop.DBus.Properties.Get of Control's CurrentPreset on
# /Talvoris) is made every 50 ms for SECONDS (default 30); a read that comes
# back late is followed by the next at once, never by the ones it missed. Then
# `talvoris --status` runs STATUS_RUNS times (default 10), 1 s apart, and
# finally the program gets SIGTERM and the time until it has ended is taken.
#
# The worst property read is also the figure for the event loop's worst
# lateness: the Control objects answer on the program's main thread, the one
# that draws the window, so a read waits exactly as long as that thread is
# held up (plus one bus round trip, the median read).
#
# LATENCY_BENCH_PROGRAMS and LATENCY_BENCH_FAULTS pick the cases (default
# "window service" and "healthy silent slow huge"); LATENCY_BENCH_KEEP=DIR
# keeps every read (seconds into the run, latency in ms), one file a case.
set -euo pipefail
BUILD="$(cd "${1:?build directory}" && pwd)"
SECONDS_RUN="${2:-30}"
STATUS_RUNS="${3:-10}"
if [ "${LATENCY_BENCH_INNER:-0}" != 1 ]; then
  LATENCY_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
exec /usr/bin/python3 - "$BUILD" "$SECONDS_RUN" "$STATUS_RUNS" <<'PY'
import math, os, shutil, signal, subprocess, sys, tempfile, threading, time
from gi.repository import Gio, GLib

build, seconds, status_runs = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
settle = float(os.environ.get("LATENCY_BENCH_SETTLE", "2"))
program = os.path.join(build, "src/talvoris")
simulator = os.path.join(build, "tools/devicesim/talvoris-devicesim")
programs = os.environ.get("LATENCY_BENCH_PROGRAMS", "window service").split()
faults = os.environ.get("LATENCY_BENCH_FAULTS", "healthy silent slow huge").split()
keep = os.environ.get("LATENCY_BENCH_KEEP")
# The simulator's control command for each device behaviour.
controls = {"healthy": None, "silent": "silent", "slow": "slow 2500", "huge": "huge 8388608"}
READ_INTERVAL = 0.05
READ_TIMEOUT_MS = 30000


class Simulator:
    """The device simulator as a process of its own, its fault set before
    anything connects; counts the requests it logs."""

    def __init__(self, fault):
        self.proc = subprocess.Popen([simulator, "--port", "0", "--log", "--control"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        first = self.proc.stdout.readline()
        self.port = int(first.split("127.0.0.1:")[1].split()[0].strip("/"))
        self.requests = 0
        if controls[fault]:
            self.proc.stdin.write(controls[fault] + "\n")
            self.proc.stdin.flush()
            line = self.proc.stdout.readline()
            assert line.startswith("fault "), line
        threading.Thread(target=self._count, daemon=True).start()

    def _count(self):
        for line in self.proc.stdout:
            if line.startswith(("GET ", "POST ")):
                self.requests += 1

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)


def percentile(values, p):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(p / 100 * len(ordered)) - 1)]


def read_once(bus):
    start = time.perf_counter()
    ok = True
    try:
        bus.call_sync("net.veltrona.Talvoris", "/Talvoris", "org.freedesktop.DBus.Properties",
                      "Get", GLib.Variant("(ss)", ("net.veltrona.Talvoris.Control",
                                                   "CurrentPreset")),
                      None, Gio.DBusCallFlags.NO_AUTO_START, READ_TIMEOUT_MS, None)
    except GLib.Error:
        ok = False
    return (time.perf_counter() - start) * 1000, ok


def one_case(kind, fault):
    home = tempfile.mkdtemp()
    for d in ("cfg/Veltrona", "state", "run"):
        os.makedirs(os.path.join(home, d), exist_ok=True)
    os.chmod(os.path.join(home, "run"), 0o700)
    sim = Simulator(fault)
    with open(os.path.join(home, "cfg/Veltrona/Marlo.ini"), "w") as f:
        f.write(f"[Settings]\nhostIP=127.0.0.1:{sim.port}\n")
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--print-address", "--nofork"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = daemon.stdout.readline().strip()
    env = dict(os.environ, XDG_CONFIG_HOME=home + "/cfg", XDG_STATE_HOME=home + "/state",
               XDG_RUNTIME_DIR=home + "/run", DBUS_SESSION_BUS_ADDRESS=address)
    args = [program]
    if kind == "service":
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
            env.pop(name, None)
        args.append("--service")
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    result = {"kind": kind, "fault": fault}
    try:
        deadline = time.monotonic() + 30
        while not read_once(bus)[1]:
            if time.monotonic() > deadline or proc.poll() is not None:
                raise RuntimeError(f"{kind}/{fault}: the Control interface never answered")
            time.sleep(0.01)

        time.sleep(settle)
        reads, offsets, failed = [], [], 0
        begin = time.monotonic()
        end = begin + seconds
        due = time.monotonic()
        while due < end:
            now = time.monotonic()
            if now < due:
                time.sleep(due - now)
            offsets.append(time.monotonic() - begin)
            latency, ok = read_once(bus)
            reads.append(latency)
            failed += not ok
            due = max(due + READ_INTERVAL, time.monotonic())
        result.update(reads=reads, offsets=offsets, failed=failed)

        statuses, status_failed = [], 0
        for _ in range(status_runs):
            start = time.perf_counter()
            done = subprocess.run([program, "--status"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            statuses.append((time.perf_counter() - start) * 1000)
            status_failed += done.returncode != 0
            time.sleep(1)
        result.update(statuses=statuses, status_failed=status_failed)
        result["requests"] = sim.requests
        if proc.poll() is not None:
            raise RuntimeError(f"{kind}/{fault}: the program ended during the run")
        start = time.perf_counter()
        proc.send_signal(signal.SIGTERM)
        proc.wait(30)
        result["end_ms"] = (time.perf_counter() - start) * 1000
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        bus.close_sync(None)
        daemon.terminate()
        daemon.wait(10)
        sim.stop()
        shutil.rmtree(home, ignore_errors=True)
    if keep:
        os.makedirs(keep, exist_ok=True)
        with open(os.path.join(keep, f"{kind}-{fault}.reads"), "w") as f:
            f.writelines(f"{t:.3f} {v:.3f}\n" for t, v in zip(result["offsets"], result["reads"]))
    return result


print(f"{'program':8s} {'device':8s} {'reads':>6s} {'fail':>4s} {'p50 ms':>8s} {'p99 ms':>8s} "
      f"{'max ms':>8s} {'late ms':>8s} | {'status p50':>10s} {'max':>8s} {'fail':>4s} | "
      f"{'requests':>8s} {'end ms':>7s}", flush=True)
verdicts = []
for kind in programs:
    for fault in faults:
        r = one_case(kind, fault)
        reads, statuses = r["reads"], r["statuses"]
        p50, p99, worst = percentile(reads, 50), percentile(reads, 99), max(reads)
        print(f"{kind:8s} {fault:8s} {len(reads):6d} {r['failed']:4d} {p50:8.2f} {p99:8.2f} "
              f"{worst:8.2f} {worst - p50:8.2f} | {percentile(statuses, 50):10.1f} "
              f"{max(statuses):8.1f} {r['status_failed']:4d} | {r['requests']:8d} "
              f"{r['end_ms']:7.1f}", flush=True)
        verdicts.append(p99 <= 20 and worst <= 50)
print(f"\nreads: one every {READ_INTERVAL * 1000:.0f} ms for {seconds:.0f} s from {settle:.0f} s "
      f"after the first answer; late = worst read less "
      f"the median read (the main thread's worst lateness); --status: {status_runs} runs, "
      f"1 s apart, whole process")
print(f"goal (p99 <= 20 ms, worst <= 50 ms) met in {sum(verdicts)} of {len(verdicts)} cases")
PY
