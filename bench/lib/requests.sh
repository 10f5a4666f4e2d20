# One sample of each request workload against one server: GET / under load,
# GET / while large uploads finish, and the memory a server holds idle and
# with many idle connections. Each records under "WORKLOAD.SERVER".
# Needs: the servers started (servers.sh), transfer.sh, WORK, WRK_SECONDS,
# CONCURRENT_UPLOADS, IDLE_CONNECTIONS; BACKGROUND collects the PIDs of the
# children started here, while they run, so that an interrupted run can stop
# them.

# Runs wrk against GET / of SERVER at CONNECTIONS connections into OUT for
# SECONDS; wrk stops early, printing what it saw, on SIGINT.
run_wrk() {
  local server=$1 connections=$2 seconds=$3 out=$4
  timeout $((seconds + 30)) wrk -t2 -c"$connections" -d"${seconds}s" --timeout 5s --latency \
    "http://127.0.0.1:$(port_of "$server")/" > "$out" 2>&1
}

# GET / at CONNECTIONS connections: requests per second, p99 and failed
# requests.
get_index() {
  local connections=$1 server=$2 out=$WORK/wrk.out
  run_wrk "$server" "$connections" "$WRK_SECONDS" "$out" || true
  if [ -z "$(wrk_rps "$out")" ]; then
    record_failure "get$connections.$server" "wrk printed no result"
    return
  fi
  record "get${connections}_rps.$server" "$(wrk_rps "$out")"
  record "get${connections}_p99.$server" "$(wrk_p99 "$out")"
  record "get${connections}_errors.$server" "$(wrk_errors "$out")"
}

# GET / at 64 connections from the start of CONCURRENT_UPLOADS large uploads
# until all of them are answered: p99 and maximum latency, failed requests,
# and the uploads' combined rate.
index_during_uploads() {
  local server=$1 out=$WORK/wrk.out store wrk_pid t0 t1 i failed=0 uploads=()
  store=$(store_of "$server")
  settle_disk
  # wrk itself, not a shell around it, must get the SIGINT that stops it.
  wrk -t2 -c64 -d300s --timeout 5s --latency "http://127.0.0.1:$(port_of "$server")/" \
    > "$out" 2>&1 &
  wrk_pid=$!
  BACKGROUND+=("$wrk_pid")
  t0=$(now)
  for ((i = 1; i <= CONCURRENT_UPLOADS; i++)); do
    send_big "$server" "big$i.bin" > "$WORK/status.$i" &
    uploads+=($!)
    BACKGROUND+=($!)
  done
  wait "${uploads[@]}" || true
  t1=$(now)
  kill -INT "$wrk_pid" 2>/dev/null || true
  wait "$wrk_pid" || true
  BACKGROUND=()
  for ((i = 1; i <= CONCURRENT_UPLOADS; i++)); do
    [[ "$(cat "$WORK/status.$i")" == 2?? ]] || failed=1
    [ "$(stat -c %s "$store/big$i.bin" 2>/dev/null)" = "$BIG_BYTES" ] || failed=1
    rm -f "$store/big$i.bin"
  done
  if [ "$failed" -ne 0 ] || [ -z "$(wrk_rps "$out")" ]; then
    record_failure "during.$server" "an upload failed or wrk printed no result"
    return
  fi
  record "during_p99.$server" "$(wrk_p99 "$out")"
  record "during_max.$server" "$(wrk_max "$out")"
  record "during_errors.$server" "$(wrk_errors "$out")"
  record "during_upload.$server" \
    "$(mib_per_s $((CONCURRENT_UPLOADS * BIG_BYTES)) "$(elapsed "$t0" "$t1")")"
}

# Server-side connections of SERVER that are established right now.
established() {
  ss -Htn state established "sport = :$(port_of "$1")" | wc -l
}

# Memory of a freshly started server at rest, then with IDLE_CONNECTIONS connections open
# that send nothing (opened by this shell, closed again afterwards): the PSS
# of all its processes, and for a single process also its RSS.
idle_memory() {
  local server=$1 pids fds=() fd i
  restart_server "$server"
  read -r -a pids <<< "$(server_pids "$server")"
  sleep 1
  record "idle.$server" "$(pss_kib "${pids[@]}")"
  if [ "${#pids[@]}" -eq 1 ]; then record "idle_rss.$server" "$(rss_kib "${pids[0]}")"; fi
  for ((i = 0; i < IDLE_CONNECTIONS; i++)); do
    exec {fd}<> "/dev/tcp/127.0.0.1/$(port_of "$server")"
    fds+=("$fd")
  done
  for _ in $(seq 100); do
    [ "$(established "$server")" -ge "$IDLE_CONNECTIONS" ] && break
    sleep 0.1
  done
  sleep 1
  if [ "$(established "$server")" -lt "$IDLE_CONNECTIONS" ]; then
    record_failure "idle_connections.$server" "only $(established "$server") connections open"
  else
    record "idle_connections.$server" "$(pss_kib "${pids[@]}")"
    if [ "${#pids[@]}" -eq 1 ]; then record "idle_connections_rss.$server" "$(rss_kib "${pids[0]}")"; fi
  fi
  for fd in "${fds[@]}"; do exec {fd}>&-; done
}
