# Starting and stopping the servers of the side-by-side benchmark. Each runs
# on 127.0.0.1 at a port of its own, from a folder of its own below $WORK, as
# a child of this shell that is stopped by its PID.
# Needs: WORK, QUILLMERE (binary), PEERS (bench/peers).

# A TCP port that no socket on this machine uses right now, below the range
# the system hands out to outgoing connections (so that none of the many a
# benchmark opens takes it between the check and the bind).
free_port() {
  local port low
  read -r low _ < /proc/sys/net/ipv4/ip_local_port_range
  for _ in $(seq 100); do
    port=$((low / 2 + RANDOM % (low / 2)))
    [ -z "$(ss -Htan "sport = :$port")" ] && { echo "$port"; return 0; }
  done
  echo "no free port found" >&2
  return 1
}

# Waits until something listens on PORT, for at most ten seconds.
wait_listening() {
  local port=$1
  for _ in $(seq 100); do
    [ -n "$(ss -Htln "sport = :$port")" ] && return 0
    sleep 0.1
  done
  echo "nothing listens on 127.0.0.1:$port" >&2
  return 1
}

# Stops a child by its PID and waits for it, for at most ten seconds.
stop_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# quillmere, configured through config.ini in its own working folder; stores
# into $Q_DIR/files.
start_quillmere() {
  Q_DIR=$WORK/quillmere
  Q_PORT=$(free_port)
  mkdir -p "$Q_DIR"
  printf '[settings]\nport = %s\ntarget_dir = files\nlog_file = events.log\n' "$Q_PORT" \
    > "$Q_DIR/config.ini"
  (cd "$Q_DIR" && exec "$QUILLMERE" > console.txt 2>&1) &
  Q_PID=$!
  wait_listening "$Q_PORT" || { cat "$Q_DIR/console.txt" >&2; return 1; }
}

# nginx in the foreground (daemon off) with a configuration made from
# peers/nginx.conf.in; serves $N_DIR/root and stores PUT bodies below
# $N_DIR/root/uploads. Each worker may hold NGINX_CONNECTIONS connections
# (8192 unless set: nginx lays out that many slots per worker at start, which
# its memory figures include) and as many descriptors as the hard limit.
start_nginx() {
  N_DIR=$WORK/nginx
  N_PORT=$(free_port)
  mkdir -p "$N_DIR/root/uploads"
  local user=''
  # Workers of a master started as root would otherwise run as nobody and
  # could not write the upload folder.
  [ "$(id -u)" -eq 0 ] && user="user $(id -un) $(id -gn);"
  local files
  files=$(ulimit -Hn)
  [ "$files" = unlimited ] && files=$(cat /proc/sys/fs/nr_open)
  sed -e "s|@DIR@|$N_DIR|g" -e "s|@PORT@|$N_PORT|g" -e "s|@USER@|$user|" \
    -e "s|@CONNECTIONS@|${NGINX_CONNECTIONS:-8192}|" -e "s|@FILES@|$files|" \
    "$PEERS/nginx.conf.in" > "$N_DIR/nginx.conf"
  nginx -c "$N_DIR/nginx.conf" -e "$N_DIR/error.log" > "$N_DIR/console.txt" 2>&1 &
  N_PID=$!
  wait_listening "$N_PORT" || { cat "$N_DIR/console.txt" >&2; return 1; }
}

# The express and multer app; stores into $M_DIR/files and serves INDEX_FILE.
start_multer() {
  local index_file=${1:-$M_INDEX}
  M_INDEX=$index_file
  M_DIR=$WORK/multer
  M_PORT=$(free_port)
  mkdir -p "$M_DIR/files"
  node "$PEERS/multer_peer.js" "$M_PORT" "$M_DIR/files" "$index_file" \
    > "$M_DIR/console.txt" 2>&1 &
  M_PID=$!
  wait_listening "$M_PORT" || { cat "$M_DIR/console.txt" >&2; return 1; }
}

# Go's net/http (peers/go_peer.go, built into $HELPERS/go_peer); serves
# INDEX_FILE and the files in $G_DIR/files below /uploads/.
start_go() {
  local index_file=${1:-$G_INDEX}
  G_INDEX=$index_file
  G_DIR=$WORK/go
  G_PORT=$(free_port)
  mkdir -p "$G_DIR/files"
  "$HELPERS/go_peer" "$G_PORT" "$G_DIR/files" "$index_file" > "$G_DIR/console.txt" 2>&1 &
  G_PID=$!
  wait_listening "$G_PORT" || { cat "$G_DIR/console.txt" >&2; return 1; }
}

stop_servers() {
  stop_pid "${Q_PID:-}"
  stop_pid "${N_PID:-}"
  stop_pid "${M_PID:-}"
  stop_pid "${G_PID:-}"
  Q_PID='' N_PID='' M_PID='' G_PID=''
}

# Stops the run when a server has ended on its own: every later sample would
# fail for that reason alone. Shows the end of the server's console.
assert_running() {
  local name pid dir
  for name in quillmere:"${Q_PID:-}":"${Q_DIR:-}" nginx:"${N_PID:-}":"${N_DIR:-}" \
    multer:"${M_PID:-}":"${M_DIR:-}" go:"${G_PID:-}":"${G_DIR:-}"; do
    IFS=: read -r name pid dir <<< "$name"
    [ -z "$pid" ] || kill -0 "$pid" 2> /dev/null && continue
    echo "$name (PID $pid) has stopped; the end of its console:" >&2
    tail -n 20 "$dir/console.txt" >&2
    exit 1
  done
}

# A fresh process of one server, at a new port.
restart_server() {
  case "$1" in
    quillmere) stop_pid "$Q_PID" && start_quillmere ;;
    nginx) stop_pid "$N_PID" && start_nginx ;;
    multer) stop_pid "$M_PID" && start_multer ;;
    go) stop_pid "$G_PID" && start_go ;;
  esac
}

# The PIDs of a server: nginx is its master and its workers.
server_pids() {
  case "$1" in
    quillmere) echo "$Q_PID" ;;
    multer) echo "$M_PID" ;;
    go) echo "$G_PID" ;;
    nginx) ps -o pid= --ppid "$N_PID" | xargs echo "$N_PID" ;;
  esac
}

# CPU ticks charged so far to all of a server's processes (cpu_ticks).
server_cpu() {
  # shellcheck disable=SC2046 # one PID per word
  cpu_ticks $(server_pids "$1")
}

# The port a server listens on.
port_of() {
  case "$1" in
    quillmere) echo "$Q_PORT" ;;
    nginx) echo "$N_PORT" ;;
    multer) echo "$M_PORT" ;;
    go) echo "$G_PORT" ;;
  esac
}

# Where a server keeps what it was sent.
store_of() {
  case "$1" in
    quillmere) echo "$Q_DIR/files" ;;
    nginx) echo "$N_DIR/root/uploads" ;;
    multer) echo "$M_DIR/files" ;;
    go) echo "$G_DIR/files" ;;
  esac
}
