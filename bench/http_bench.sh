#!/usr/bin/env bash
# Throughput of the service's HTTP transport beside nginx, both closing every connection after one
# reply, on loopback only. Drives build/kestrune-cloud with wrk for OPTIONS / and for an unknown
# path (the 404 reply), then nginx serving a small file with keep-alive off, and prints requests per
# second, the ratio to nginx and each server's peak resident memory (VmHWM).
#
#   bench/http_bench.sh [build-folder]       (default: build)
#   DURATION=10s THREADS=4 CONNECTIONS=64 bench/http_bench.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
binary=$build/kestrune-cloud
duration=${DURATION:-10s}
threads=${THREADS:-4}
connections=${CONNECTIONS:-64}

[[ -x $binary ]] || { echo "No $binary: build it first (cmake -S . -B build && cmake --build build -j)." >&2; exit 1; }
need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || need+=(nginx-light)
if ((${#need[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
nginx=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-http-bench-XXXXXX")
chmod 755 "$work"  # nginx's workers run as an unprivileged user and must read the file served
service_pid=''
nginx_pid=''
cleanup() {
  set +e  # a server killed here exits non-zero; the cleanup goes on regardless
  for pid in $service_pid $nginx_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

peak_rss_kb() {  # VmHWM of a process and its children (nginx's workers), in kB
  local total=0 pid
  for pid in "$1" $(pgrep -P "$1" || true); do
    total=$((total + $(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)))
  done
  echo "$total"
}

# Runs wrk and prints "requests/s errors" (errors: socket errors plus non-2xx/3xx replies where
# a success was expected).
run_wrk() {
  local url=$1 script=${2:-} expect_success=${3:-yes} out
  out=$(wrk -t"$threads" -c"$connections" -d"$duration" -H 'Connection: close' ${script:+-s "$script"} "$url")
  local rps errors bad
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  errors=$(awk '/Socket errors:/ {gsub(",", ""); print $4 + $6 + $8 + $10}' <<<"$out")
  bad=$(awk '/Non-2xx or 3xx responses:/ {print $5}' <<<"$out")
  [[ $expect_success == yes ]] || bad=0
  echo "$rps $(( ${errors:-0} + ${bad:-0} ))"
}

# The service, on a port the system picks, with its own data folder.
mkdir -p "$work/home" "$work/data"
env -u PORT -u KESTRUNE_BIND HOME="$work/home" XDG_DATA_HOME="$work/data" KESTRUNE_PORT=0 \
  "$binary" >/dev/null 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 100); do
  grep -q '^Launch  ' "$work/service.err" 2>/dev/null && break
  sleep 0.1
done
service_port=$(sed -n 's/^Kestrune Cloud is listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/service.err")
[[ -n $service_port ]] || { echo "The service did not start:" >&2; cat "$work/service.err" >&2; exit 1; }

cat >"$work/options.lua" <<'EOF'
wrk.method = "OPTIONS"
EOF

read -r options_rps options_errors < <(run_wrk "http://127.0.0.1:$service_port/" "$work/options.lua")
read -r missing_rps missing_errors < <(run_wrk "http://127.0.0.1:$service_port/no/such/path" '' no)
service_rss=$(peak_rss_kb "$service_pid")

# nginx with a private prefix and configuration, serving a file the size of the 404 reply's body.
nginx_port=$(free_port)
mkdir -p "$work/nginx/html" "$work/nginx/logs" "$work/nginx/tmp"
printf '%s' '{"error":"Kestrune doesn'"'"'t know that request."}' >"$work/nginx/html/small.json"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
daemon off;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/html;
  }
}
EOF
"$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" >/dev/null 2>"$work/nginx/start.err" &
nginx_pid=$!
for _ in $(seq 100); do
  curl -fs "http://127.0.0.1:$nginx_port/small.json" >/dev/null 2>&1 && break
  sleep 0.1
done
curl -fs "http://127.0.0.1:$nginx_port/small.json" >/dev/null || { echo "nginx did not serve the file:" >&2; cat "$work/nginx/start.err" "$work/nginx/logs/error.log" >&2; exit 1; }
read -r nginx_rps nginx_errors < <(run_wrk "http://127.0.0.1:$nginx_port/small.json")
nginx_rss=$(peak_rss_kb "$nginx_pid")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
echo "wrk: $threads threads, $connections connections, $duration each; Connection: close; $(nproc) cores"
printf '%-34s %12s %8s %10s %16s\n' benchmark requests/s errors 'x nginx' 'peak RSS (kB)'
printf '%-34s %12s %8s %10s %16s\n' 'kestrune-cloud OPTIONS / (204)' "$options_rps" "$options_errors" "$(ratio "$options_rps" "$nginx_rps")" "$service_rss"
printf '%-34s %12s %8s %10s %16s\n' 'kestrune-cloud GET unknown (404)' "$missing_rps" "$missing_errors" "$(ratio "$missing_rps" "$nginx_rps")" "$service_rss"
printf '%-34s %12s %8s %10s %16s\n' 'nginx GET small file (200)' "$nginx_rps" "$nginx_errors" 1.00 "$nginx_rss"
