#!/usr/bin/env bash
# The side-by-side benchmark: each workload against quillmere and against a
# peer, alternately (A B A B ...), on 127.0.0.1; prints the table of medians
# and ratios and writes it to bench/results/latest.md (quick.md in quick mode).
#   bench/run.sh [quick]    (./build.sh bench [quick] builds first)
# Needs: build/bench (the bench preset), wrk, curl, socat, nginx, node, and
# the peer's packages in bench/peers/node_modules (npm ci); the Go peer runs
# when the bench preset has built it (with Debian's golang-go).
set -euo pipefail
HERE=$(cd "$(dirname "$0")/.." && pwd)
MODE=${1:-full}
QUILLMERE=${QUILLMERE:-$HERE/build/bench/quillmere}
HELPERS=$HERE/build/bench/bench
PEERS=$HERE/bench/peers
# Debian installs nginx in /usr/sbin, which a user's PATH may lack.
PATH=$PATH:/usr/sbin:/sbin

case "$MODE" in
  full)
    ROUNDS=5 BIG_BYTES=$((1024 * 1048576)) WRK_SECONDS=5 FEW_FILES=1000 SEQUENTIAL_POSTS=200
    MANY_FILES=100000 REPORT_FEW=10000 REPORT_MANY=100000 SCALE_BYTES=$((100 * 1048576))
    RESULTS=$HERE/bench/results/latest.md
    ;;
  quick)
    ROUNDS=1 BIG_BYTES=$((64 * 1048576)) WRK_SECONDS=2 FEW_FILES=1000 SEQUENTIAL_POSTS=200
    MANY_FILES=10000 REPORT_FEW=1000 REPORT_MANY=10000 SCALE_BYTES=$((8 * 1048576))
    RESULTS=$HERE/bench/results/quick.md
    ;;
  *)
    echo "usage: $0 [quick]" >&2
    exit 2
    ;;
esac
CONCURRENT_UPLOADS=4 IDLE_CONNECTIONS=1000 SCALE_UPLOADS=64 MANY_CLIENTS=10000

for lib in servers measure transfer requests files table results; do
  # shellcheck source=/dev/null
  source "$HERE/bench/lib/$lib.sh"
done

for tool in wrk curl socat nginx node ss "$QUILLMERE" "$HELPERS/list_folder" \
  "$HELPERS/durable_files"; do
  command -v "$tool" > /dev/null || { echo "missing: $tool (run ./build.sh bench)" >&2; exit 2; }
done
[ -d "$PEERS/node_modules" ] || { echo "missing: $PEERS/node_modules (npm ci)" >&2; exit 2; }
# The peers of the small page and of downloads: nginx, and Go's net/http
# where it was built.
PAGE_PEERS=(nginx)
if [ -x "$HELPERS/go_peer" ]; then
  PAGE_PEERS+=(go)
else
  echo "skipped: the Go net/http peer ($HELPERS/go_peer not built: apt-get install golang-go, then build the bench preset)" >&2
fi
# 10 000 connections need as many descriptors on both sides: wrk, and each
# server (a child of this shell, so it inherits the limit).
ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt $((MANY_CLIENTS + 1024)) ]; then
  MANY_CLIENTS=$(($(ulimit -n) - 1024))
  echo "the open-file limit ($(ulimit -n), hard) allows $MANY_CLIENTS connections, not 10000" >&2
fi

RUN_COMMIT=$(run_commit)
WORK=$(mktemp -d)
SAMPLES=$WORK/samples.tsv FAILURES=$WORK/failures.tsv
: > "$SAMPLES"
: > "$FAILURES"
BACKGROUND=()
finish() {
  local pid
  for pid in "${BACKGROUND[@]}"; do kill -TERM "$pid" 2> /dev/null || true; done
  stop_servers
  rm -rf "$WORK"
}
trap finish EXIT
trap 'exit 130' INT TERM

say() { echo "[$(date -u +%H:%M:%S)] $*" >&2; }

# Runs "COMMAND... SERVER" for every SERVER, round after round.
alternate() {
  local command=$1 server
  shift
  for ((ROUND = 1; ROUND <= ROUNDS; ROUND++)); do
    for server in "$@"; do
      $command "$server"
      assert_running
    done
  done
}

say "preparing $((BIG_BYTES / 1048576)) MiB of content and the request bodies in $WORK"
BIG=$WORK/big.bin SCALE_FILE=$WORK/scale.bin
head -c "$BIG_BYTES" /dev/urandom > "$BIG"
head -c "$SCALE_BYTES" /dev/urandom > "$SCALE_FILE"
make_bodies
start_quillmere
start_nginx
curl -sS -o "$WORK/index.html" "http://127.0.0.1:$Q_PORT/"
cp "$WORK/index.html" "$N_DIR/root/index.html"
start_multer "$WORK/index.html"
[ "${#PAGE_PEERS[@]}" -gt 1 ] && start_go "$WORK/index.html"
say "quillmere on $Q_PORT, nginx on $N_PORT, express+multer on $M_PORT${G_PORT:+, Go on $G_PORT}"

say "idle memory, then with $IDLE_CONNECTIONS idle connections"
alternate idle_memory quillmere nginx multer
say "GET / at 64 and at 1000 connections"
alternate "get_index 64" quillmere "${PAGE_PEERS[@]}"
alternate "get_index 1000" quillmere "${PAGE_PEERS[@]}"
say "uploads of one large file, and the raw limits"
alternate upload_big quillmere multer nginx socat socat_fsync
say "downloads of one large file"
alternate download_big quillmere "${PAGE_PEERS[@]}"
say "GET / alone, then while $CONCURRENT_UPLOADS large uploads finish"
alternate index_during_uploads quillmere nginx
say "$SCALE_UPLOADS uploads of $((SCALE_BYTES / 1048576)) MiB at once"
alternate scale_uploads quillmere nginx socat_fsync
say "GET / at $MANY_CLIENTS connections"
# nginx lays out every connection slot of a worker when it starts, so only
# here, where one worker may hold most of the clients, does it get as many.
NGINX_CONNECTIONS=$((MANY_CLIENTS + 1024)) restart_server nginx
alternate "get_index $MANY_CLIENTS" quillmere "${PAGE_PEERS[@]}"
say "$FEW_FILES files in one POST, $SEQUENTIAL_POSTS POSTs one after another"
alternate few_files_one_post quillmere multer durable_loop durable_logged
alternate sequential_posts quillmere multer durable_loop durable_logged
say "$MANY_FILES files in one POST"
alternate many_files_one_post quillmere
say "the folder inventory over $REPORT_FEW and $REPORT_MANY files"
fill_folder "$REPORT_FEW"
alternate "inventory $REPORT_FEW" quillmere readdir
fill_folder "$REPORT_MANY"
alternate "inventory $REPORT_MANY" quillmere readdir
empty_folder "$Q_DIR/files"

mkdir -p "$(dirname "$RESULTS")"
write_results > "$RESULTS"
cat "$RESULTS"
say "written to ${RESULTS#"$HERE"/}"
