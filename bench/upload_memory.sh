#!/usr/bin/env bash
# Peak resident memory of the server while it receives one large file part.
# The receiving path streams to disk, so the peak must stay far below the
# size of the upload.
#   bench/upload_memory.sh [SIZE] [LIMIT_KIB]   (defaults: 1G and 65536)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-1G}
limit_kib=${2:-65536}
binary=$here/build/release/quillmere
[ -x "$binary" ] || { echo "build first: ./build.sh test" >&2; exit 2; }
command -v curl >/dev/null || { echo "needs curl (apt-get install curl)" >&2; exit 2; }

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
printf '[settings]\nport = 0\ntarget_dir = uploads\nlog_file = events.log\n' > config.ini
head -c "$size" /dev/urandom > part.bin
"$binary" > console.txt 2>&1 &
pid=$!
for _ in $(seq 50); do grep -q Listening console.txt && break; sleep 0.1; done
port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' console.txt)

start=$(date +%s.%N)
curl -sS -o /dev/null -F files=@part.bin "http://127.0.0.1:$port/upload"
end=$(date +%s.%N)
peak=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
cmp -s part.bin uploads/part.bin || { echo "stored file differs" >&2; exit 1; }

bytes=$(stat -c %s part.bin)
awk -v b="$bytes" -v s="$start" -v e="$end" -v p="$peak" \
  'BEGIN { printf "upload of %d bytes: %.2f s, %.0f MB/s, server peak RSS %d KiB\n", b, e - s, b / (e - s) / 1e6, p }'
[ "$peak" -le "$limit_kib" ] || { echo "peak RSS over $limit_kib KiB" >&2; exit 1; }
