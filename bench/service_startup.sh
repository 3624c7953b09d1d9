#!/usr/bin/env bash
# Start-up of the station on the bus: the time from starting the program to
# the first answer of its Control interface (GetAll), for `talvoris --service`
# (no display) and the window program (under Xvfb), in turn, RUNS times. Each
# run has a private session bus and folders of its own, and a stored device on
# 127.0.0.1 that is not running (start-up must not wait for the device).
#
#   bench/service_startup.sh BUILD_DIR [RUNS]
set -euo pipefail
BUILD="$(cd "${1:?build directory}" && pwd)"
RUNS="${2:-7}"
if [ "${STARTUP_BENCH_INNER:-0}" != 1 ]; then
  STARTUP_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
exec /usr/bin/python3 - "$BUILD/src/talvoris" "$RUNS" <<'PY'
import os, subprocess, sys, tempfile, time, statistics
from gi.repository import Gio, GLib

program, runs = sys.argv[1], int(sys.argv[2])

def one(kind):
    home = tempfile.mkdtemp()
    for d in ("cfg/Veltrona", "state", "run"):
        os.makedirs(os.path.join(home, d), exist_ok=True)
    os.chmod(os.path.join(home, "run"), 0o700)
    with open(os.path.join(home, "cfg/Veltrona/Marlo.ini"), "w") as f:
        f.write("[Settings]\nhostIP=127.0.0.1:1\n")
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--print-address", "--nofork"],
                              stdout=subprocess.PIPE, text=True)
    address = daemon.stdout.readline().strip()
    env = dict(os.environ, XDG_CONFIG_HOME=home + "/cfg", XDG_STATE_HOME=home + "/state",
               XDG_RUNTIME_DIR=home + "/run", DBUS_SESSION_BUS_ADDRESS=address)
    args = [program]
    if kind == "service":
        env.pop("DISPLAY", None)
        args.append("--service")
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    start = time.monotonic()
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = None
    while time.monotonic() - start < 20:
        try:
            bus.call_sync("net.veltrona.Talvoris", "/Talvoris", "org.freedesktop.DBus.Properties",
                          "GetAll", GLib.Variant("(s)", ("net.veltrona.Talvoris.Control",)),
                          None, Gio.DBusCallFlags.NO_AUTO_START, 1000, None)
            elapsed = (time.monotonic() - start) * 1000
            break
        except GLib.Error:
            time.sleep(0.002)
    proc.terminate()
    proc.wait(10)
    daemon.terminate()
    daemon.wait(10)
    subprocess.run(["rm", "-rf", home])
    return elapsed

results = {"service": [], "window": []}
for run in range(runs):
    for kind in (("service", "window") if run % 2 == 0 else ("window", "service")):
        results[kind].append(one(kind))
for kind, values in results.items():
    good = [v for v in values if v is not None]
    print(f"{kind:8s} start to Control interface answering: median {statistics.median(good):.1f} ms "
          f"({min(good):.1f}-{max(good):.1f}, {len(good)} of {len(values)} runs)")
PY
