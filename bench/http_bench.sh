#!/usr/bin/env bash
# Throughput of the service's HTTP transport beside nginx, both closing every connection after one
# reply, on loopback only. Drives build/kestrune-cloud with wrk for OPTIONS /, for an unknown path
# (the 404 reply), for GET / of a small site page and for GET /api/download of a 100 MB disk image,
# then nginx serving the same files with keep-alive off, and prints requests per second, bytes per
# second, the ratio to nginx and each server's peak resident memory (VmHWM) after each part. The
# download is compared with nginx's sendfile on (the kernel hands the file's cached pages to the
# socket); nginx's sendfile off, which reads and writes through buffers as the service does, is
# printed beside it.
#
#   bench/http_bench.sh [build-folder]       (default: build)
#   DURATION=10s THREADS=4 CONNECTIONS=64 DOWNLOAD_CONNECTIONS=8 IMAGE_MB=100 ROUNDS=1 bench/http_bench.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
build=$(cd "$build" 2>/dev/null && pwd || echo "$build")  # absolute: the service starts in another folder
binary=$build/kestrune-cloud
duration=${DURATION:-10s}
threads=${THREADS:-4}
connections=${CONNECTIONS:-64}
download_connections=${DOWNLOAD_CONNECTIONS:-8}
image_mb=${IMAGE_MB:-100}
rounds=${ROUNDS:-1}

[[ -x $binary ]] || { echo "No $binary: build it first (cmake -S . -B build && cmake --build build -j)." >&2; exit 1; }
need=()
command -v wrk >/dev/null || need+=(wrk)
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || need+=(nginx-light)
if ((${#need[@]})); then
  "$root/scripts/apt-install" "${need[@]}" >/dev/null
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

# Runs wrk and prints "requests/s MB/s errors" (errors: socket errors plus non-2xx/3xx replies
# where a success was expected). RUN_CONNECTIONS overrides the connection count for one run, and
# RUN_TIMEOUT wrk's 2 s limit on one reply (a 100 MB download may take longer than that).
run_wrk() {
  local url=$1 script=${2:-} expect_success=${3:-yes} out
  local open=${RUN_CONNECTIONS:-$connections}
  out=$(wrk -t"$((threads < open ? threads : open))" -c"$open" -d"$duration" --timeout "${RUN_TIMEOUT:-2s}" \
    -H 'Connection: close' ${script:+-s "$script"} "$url")
  local rps mbps errors bad
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  # wrk writes bytes per second with a unit: B, KB, MB or GB (powers of 1024).
  mbps=$(awk '/^Transfer\/sec:/ { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[A-Z]+$/, "", v);
           f = (u == "GB" ? 1024 : u == "MB" ? 1 : u == "KB" ? 1 / 1024 : 1 / 1048576); printf "%.1f", v * f }' <<<"$out")
  errors=$(awk '/Socket errors:/ {gsub(",", ""); print $4 + $6 + $8 + $10}' <<<"$out")
  bad=$(awk '/Non-2xx or 3xx responses:/ {print $5}' <<<"$out")
  [[ $expect_success == yes ]] || bad=0
  echo "$rps ${mbps:-0} $(( ${errors:-0} + ${bad:-0} ))"
}

# The files both servers serve: a small site page and the disk image, laid down as an operator
# would, in the service's working folder.
mkdir -p "$work/www/site" "$work/www/dist"
{
  printf '<!doctype html>\n<html lang="en"><head><meta charset="utf-8"><title>Kestrune</title></head><body>\n'
  for i in $(seq 24); do printf '<p>Kestrune renames, converts and lays out what you ask, in the app you have open (%d).</p>\n' "$i"; done
  printf '</body></html>\n'
} >"$work/www/site/index.html"
head -c "$((image_mb * 1024 * 1024))" /dev/urandom >"$work/www/dist/Kestrune-darwin-universal.dmg"
image_bytes=$(stat -c %s "$work/www/dist/Kestrune-darwin-universal.dmg")
chmod -R a+rX "$work/www"

# The service, on a port the system picks, with its own data folder, started in the folder that
# holds the site and the image.
mkdir -p "$work/home" "$work/data"
(cd "$work/www" && exec env -u PORT -u KESTRUNE_BIND HOME="$work/home" XDG_DATA_HOME="$work/data" KESTRUNE_PORT=0 \
  "$binary" >/dev/null 2>"$work/service.err") &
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

# Each download must arrive whole before anything is measured.
[[ $(curl -fs "http://127.0.0.1:$service_port/api/download" | cmp - "$work/www/dist/Kestrune-darwin-universal.dmg" && echo same) == same ]] ||
  { echo "The service did not send the image whole." >&2; exit 1; }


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
    # "/" is the site's index.html, as the service serves it (the index lookup redirects inside).
    location = / { root $work/www/site; }
    location = /index.html { root $work/www/site; }
    # The image read and written through buffers, as the service sends it, and with the kernel's sendfile.
    location = /api/download {
      alias $work/www/dist/Kestrune-darwin-universal.dmg;
      default_type application/x-apple-diskimage;
    }
    location = /api/download-sendfile {
      alias $work/www/dist/Kestrune-darwin-universal.dmg;
      default_type application/x-apple-diskimage;
      sendfile on;
    }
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
cmp -s <(curl -fs "http://127.0.0.1:$nginx_port/") "$work/www/site/index.html" ||
  { echo "nginx did not serve the site page:" >&2; cat "$work/nginx/logs/error.log" >&2; exit 1; }
[[ $(curl -fs "http://127.0.0.1:$nginx_port/api/download" | cmp - "$work/www/dist/Kestrune-darwin-universal.dmg" && echo same) == same ]] ||
  { echo "nginx did not send the image whole:" >&2; cat "$work/nginx/logs/error.log" >&2; exit 1; }
# Both servers run side by side, and each part is measured on one and then on the other, ROUNDS
# times by turns, so that both meet the machine's load of the same moments; each figure is the
# median of its rounds.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# by_turns URL SCRIPT EXPECT_SUCCESS URL SCRIPT EXPECT_SUCCESS: "requests/s MB/s errors" of the
# first, then of the second (errors summed over the rounds).
by_turns() {
  local round rps mbps errors
  local -a first_rps=() first_mbps=() second_rps=() second_mbps=()
  local first_errors=0 second_errors=0
  for ((round = 0; round < rounds; round++)); do
    read -r rps mbps errors < <(run_wrk "$1" "$2" "$3")
    first_rps+=("$rps") first_mbps+=("$mbps") first_errors=$((first_errors + errors))
    read -r rps mbps errors < <(run_wrk "$4" "$5" "$6")
    second_rps+=("$rps") second_mbps+=("$mbps") second_errors=$((second_errors + errors))
  done
  echo "$(median "${first_rps[@]}") $(median "${first_mbps[@]}") $first_errors $(median "${second_rps[@]}") $(median "${second_mbps[@]}") $second_errors"
}
read -r options_rps options_mbps options_errors nginx_rps nginx_mbps nginx_errors < <(
  by_turns "http://127.0.0.1:$service_port/" "$work/options.lua" yes "http://127.0.0.1:$nginx_port/small.json" '' yes)
read -r missing_rps missing_mbps missing_errors nginx_beside_rps nginx_beside_mbps nginx_beside_errors < <(
  by_turns "http://127.0.0.1:$service_port/no/such/path" '' no "http://127.0.0.1:$nginx_port/small.json" '' yes)
service_rss=$(peak_rss_kb "$service_pid")
nginx_rss=$(peak_rss_kb "$nginx_pid")
read -r page_rps page_mbps page_errors nginx_page_rps nginx_page_mbps nginx_page_errors < <(
  by_turns "http://127.0.0.1:$service_port/" '' yes "http://127.0.0.1:$nginx_port/" '' yes)
page_rss=$(peak_rss_kb "$service_pid")
nginx_page_rss=$(peak_rss_kb "$nginx_pid")
read -r image_rps image_mbps image_errors nginx_sendfile_rps nginx_sendfile_mbps nginx_sendfile_errors < <(
  RUN_CONNECTIONS=$download_connections RUN_TIMEOUT=60s by_turns "http://127.0.0.1:$service_port/api/download" '' yes \
    "http://127.0.0.1:$nginx_port/api/download-sendfile" '' yes)
read -r nginx_image_rps nginx_image_mbps nginx_image_errors < <(RUN_CONNECTIONS=$download_connections RUN_TIMEOUT=60s run_wrk "http://127.0.0.1:$nginx_port/api/download")
image_rss=$(peak_rss_kb "$service_pid")
nginx_image_rss=$(peak_rss_kb "$nginx_pid")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
echo "wrk: $threads threads, $connections connections ($download_connections for downloads), $duration each, medians of $rounds rounds by turns; Connection: close; $(nproc) cores"
echo "site page: $(stat -c %s "$work/www/site/index.html") bytes; disk image: $image_bytes bytes"
row() { printf '%-40s %12s %10s %8s %10s %16s\n' "$@"; }
row benchmark requests/s MB/s errors 'x nginx' 'peak RSS (kB)'
row 'kestrune-cloud OPTIONS / (204)' "$options_rps" "$options_mbps" "$options_errors" "$(ratio "$options_rps" "$nginx_rps")" "$service_rss"
row 'nginx GET small file (200)' "$nginx_rps" "$nginx_mbps" "$nginx_errors" 1.00 "$nginx_rss"
row 'kestrune-cloud GET unknown (404)' "$missing_rps" "$missing_mbps" "$missing_errors" "$(ratio "$missing_rps" "$nginx_beside_rps")" "$service_rss"
row 'nginx GET small file, by turns with 404' "$nginx_beside_rps" "$nginx_beside_mbps" "$nginx_beside_errors" 1.00 "$nginx_rss"
row 'kestrune-cloud GET / site page' "$page_rps" "$page_mbps" "$page_errors" "$(ratio "$page_rps" "$nginx_page_rps")" "$page_rss"
row 'nginx GET / site page' "$nginx_page_rps" "$nginx_page_mbps" "$nginx_page_errors" 1.00 "$nginx_page_rss"
row 'kestrune-cloud GET /api/download' "$image_rps" "$image_mbps" "$image_errors" "$(ratio "$image_mbps" "$nginx_sendfile_mbps")" "$image_rss"
row 'nginx download (sendfile on)' "$nginx_sendfile_rps" "$nginx_sendfile_mbps" "$nginx_sendfile_errors" 1.00 "$nginx_image_rss"
row 'nginx download (sendfile off)' "$nginx_image_rps" "$nginx_image_mbps" "$nginx_image_errors" "$(ratio "$nginx_image_mbps" "$nginx_sendfile_mbps")" "$nginx_image_rss"
