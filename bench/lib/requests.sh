# One sample of each request workload against one server: GET / under load,
# GET / while large uploads finish, and the memory a server holds idle and
# with many idle connections. Each records under "WORKLOAD.SERVER".
# Needs: the servers started (servers.sh), transfer.sh, measure.sh, WORK, WRK_SECONDS,
# CONCURRENT_UPLOADS, IDLE_CONNECTIONS; BACKGROUND collects the PIDs of the
# children started here, while they run, so that an interrupted run can stop
# them.

# wrk's threads: two, as the figures before; above 2000 connections eight,
# since two threads cannot keep so many connections busy (at 10 000
# connections two reach about a sixth of what eight do here).
wrk_threads() {
  if [ "$1" -gt 2000 ]; then echo 8; else echo 2; fi
}

# Runs wrk against GET / of SERVER at CONNECTIONS connections into OUT for
# SECONDS; wrk stops early, printing what it saw, on SIGINT.
run_wrk() {
  local server=$1 connections=$2 seconds=$3 out=$4
  timeout $((seconds + 30)) wrk -t"$(wrk_threads "$connections")" -c"$connections" \
    -d"${seconds}s" --timeout 5s --latency "http://127.0.0.1:$(port_of "$server")/" > "$out" 2>&1
}

# Connection attempts that this machine's listening sockets have dropped
# since it started because their accept queue was full (the client tries
# again after a second; wrk counts no error and starts its clock only once
# connected). System-wide, so another program's drops would count too.
listen_overflows() {
  nstat -asz TcpExtListenOverflows 2> /dev/null | awk '$1 == "TcpExtListenOverflows" { n = $2 } END { print n + 0 }'
}

# GET / at CONNECTIONS connections: requests per second, p99, failed
# requests, the connections open on the server's side halfway through and
# the connection attempts dropped by its full accept queue (the checks that
# the load was as wide as asked), and the server's CPU time per request
# answered.
get_index() {
  local connections=$1 server=$2 out=$WORK/wrk.out c0 c1 wrk_pid requests dropped
  dropped=$(listen_overflows)
  c0=$(server_cpu "$server")
  run_wrk "$server" "$connections" "$WRK_SECONDS" "$out" &
  wrk_pid=$!
  BACKGROUND+=("$wrk_pid")
  sleep "$(awk -v s="$WRK_SECONDS" 'BEGIN { print s / 2 }')"
  record "get${connections}_open.$server" "$(established "$server")"
  wait "$wrk_pid" || true
  BACKGROUND=()
  c1=$(server_cpu "$server")
  record "get${connections}_dropped.$server" $(($(listen_overflows) - dropped))
  requests=$(wrk_requests "$out")
  if [ -z "$(wrk_rps "$out")" ] || [ -z "$requests" ] || [ "$requests" -eq 0 ]; then
    record_failure "get$connections.$server" "wrk printed no result"
    return
  fi
  record "get${connections}_rps.$server" "$(wrk_rps "$out")"
  record "get${connections}_p99.$server" "$(wrk_p99 "$out")"
  record "get${connections}_errors.$server" "$(wrk_errors "$out")"
  record "get${connections}_cpu.$server" "$(cpu_us_each "$(ticks_seconds "$c0" "$c1")" "$requests")"
}

# GET / at 64 connections, first for WRK_SECONDS on its own (the baseline of
# this round), then from the start of CONCURRENT_UPLOADS large uploads until
# all of them are answered: p99 and maximum latency, the GET rate, failed
# requests, the uploads' combined rate, and the server's CPU time over the
# uploads per GiB uploaded (the GETs' share included).
index_during_uploads() {
  local server=$1 out=$WORK/wrk.out store wrk_pid t0 t1 c0 c1 i failed=0 uploads=()
  store=$(store_of "$server")
  settle_disk
  run_wrk "$server" 64 "$WRK_SECONDS" "$out" || true
  if [ -z "$(wrk_rps "$out")" ]; then
    record_failure "during_alone.$server" "wrk printed no result"
  else
    record "during_alone_p99.$server" "$(wrk_p99 "$out")"
  fi
  settle_disk
  # wrk itself, not a shell around it, must get the SIGINT that stops it.
  wrk -t2 -c64 -d300s --timeout 5s --latency "http://127.0.0.1:$(port_of "$server")/" \
    > "$out" 2>&1 &
  wrk_pid=$!
  BACKGROUND+=("$wrk_pid")
  c0=$(server_cpu "$server")
  t0=$(now)
  for ((i = 1; i <= CONCURRENT_UPLOADS; i++)); do
    send_big "$server" "big$i.bin" > "$WORK/status.$i" &
    uploads+=($!)
    BACKGROUND+=($!)
  done
  wait "${uploads[@]}" || true
  t1=$(now)
  c1=$(server_cpu "$server")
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
  record "during_rps.$server" "$(wrk_rps "$out")"
  record "during_errors.$server" "$(wrk_errors "$out")"
  record "during_upload.$server" \
    "$(mib_per_s $((CONCURRENT_UPLOADS * BIG_BYTES)) "$(elapsed "$t0" "$t1")")"
  record "during_cpu.$server" \
    "$(cpu_s_per_gib "$(ticks_seconds "$c0" "$c1")" $((CONCURRENT_UPLOADS * BIG_BYTES)))"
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
