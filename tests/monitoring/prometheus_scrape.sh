#!/usr/bin/env bash
# A real Prometheus scrapes `talvoris --service` (on this private session bus,
# following the device simulator) and its query API gives back the device's
# preset and reachability. Everything listens on 127.0.0.1 only, Prometheus
# keeps its data in a temporary folder, and the run is bounded.
#   prometheus_scrape.sh TALVORIS DEVICESIM
set -euo pipefail
talvoris=$1
devicesim=$2
command -v prometheus >/dev/null || { echo "prometheus not installed: skipped"; exit 77; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
device_port=$(free_port)
metrics_port=$(free_port)
prometheus_port=$(free_port)

"$devicesim" --port "$device_port" --current 35 --mono >"$work/devicesim.log" 2>&1 &
pids+=($!)

export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME/Veltrona" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[Settings]\r\nhostIP=127.0.0.1:%s\r\n' "$device_port" >"$XDG_CONFIG_HOME/Veltrona/Marlo.ini"
"$talvoris" --service --metrics-address "127.0.0.1:$metrics_port" >"$work/service.log" 2>&1 &
service_pid=$!
pids+=($service_pid)

cat >"$work/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
scrape_configs:
  - job_name: talvoris
    static_configs:
      - targets: ["127.0.0.1:$metrics_port"]
YAML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
  --web.listen-address="127.0.0.1:$prometheus_port" >"$work/prometheus.log" 2>&1 &
pids+=($!)

# The value of `query` as Prometheus returns it; empty while it has none.
query() {
  curl -fsS --max-time 5 "http://127.0.0.1:$prometheus_port/api/v1/query" \
    --data-urlencode "query=$1" 2>/dev/null |
    python3 -c 'import json,sys; r=json.load(sys.stdin)["data"]["result"]; print(r[0]["value"][1] if r else "")' \
      2>/dev/null || true
}

preset=""
reachable=""
for _ in $(seq 1 60); do
  preset=$(query talvoris_preset_number)
  reachable=$(query talvoris_device_reachable)
  [ "$preset" = 35 ] && [ "$reachable" = 1 ] && break
  sleep 1
done
echo "talvoris_preset_number=$preset talvoris_device_reachable=$reachable"
if [ "$preset" != 35 ] || [ "$reachable" != 1 ]; then
  echo "--- service"; cat "$work/service.log"; echo "--- journal"; cat "$XDG_STATE_HOME"/Veltrona/talvoris.log; echo "--- devicesim"; tail -n 5 "$work/devicesim.log"; echo "--- prometheus"; tail -n 5 "$work/prometheus.log"
  exit 1
fi
up=$(query 'up{job="talvoris"}')
mono=$(query talvoris_output_mono)
echo "up=$up talvoris_output_mono=$mono"
if [ "$up" != 1 ] || [ "$mono" != 1 ]; then exit 1; fi
# The server came from the metrics module, which the service loaded for them.
grep -q '/talvoris-metrics.so$' "/proc/$service_pid/maps" ||
  { echo "the service serves metrics without the metrics module mapped"; exit 1; }
