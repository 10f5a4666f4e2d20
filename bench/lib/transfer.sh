# One sample of each transfer workload against one server: large uploads
# (and the raw limits under them), many uploads at once, and large
# downloads. Each records its sample under "WORKLOAD.SERVER", and the CPU
# time the server spent on it per GiB moved under "WORKLOAD_cpu.SERVER".
# Needs: the servers started (servers.sh), WORK, BIG (the large file),
# BIG_BYTES, and for the uploads at once SCALE_FILE, SCALE_BYTES, SCALE_UPLOADS.

# Each upload starts on a quiet disk: what an earlier sample left to write
# back is written first, outside the timing.
settle_disk() {
  sync -f "$WORK"
}

# FILE sent to a server under NAME: a multipart POST with curl -F, or for
# nginx a raw PUT of the same bytes. Prints the HTTP status.
send_file() {
  local server=$1 file=$2 name=$3 port
  port=$(port_of "$server")
  if [ "$server" = nginx ]; then
    curl -sS -H 'Expect:' --max-time 300 -o /dev/null -w '%{http_code}' \
      -T "$file" "http://127.0.0.1:$port/uploads/$name"
  else
    curl -sS -H 'Expect:' --max-time 300 -o /dev/null -w '%{http_code}' \
      -F "files=@$file;filename=$name" "http://127.0.0.1:$port/upload"
  fi
}

# The large file sent to a server under NAME.
send_big() {
  send_file "$1" "$BIG" "$2"
}

# Upload rate of one large file, the server's CPU time for it, and the
# server's peak resident memory while it arrived, also as the rise over its
# resident memory just before (quillmere and multer are single processes).
# The raw limits take their turn here too, so that each of their samples is
# taken moments after quillmere's.
upload_big() {
  local server=$1 store pid='' before=0 t0 t1 c0 c1 status
  if [[ "$server" == socat* ]]; then
    upload_raw "$server"
    return
  fi
  store=$(store_of "$server")
  settle_disk
  if [ "$server" != nginx ]; then
    pid=$(server_pids "$server")
    reset_peak "$pid"
    before=$(rss_kib "$pid")
  fi
  c0=$(server_cpu "$server")
  t0=$(now)
  status=$(send_big "$server" big.bin) || true
  t1=$(now)
  c1=$(server_cpu "$server")
  if [[ "$status" != 2?? ]] || [ "$(stat -c %s "$store/big.bin" 2>/dev/null)" != "$BIG_BYTES" ]; then
    record_failure "upload.$server" "status $status, or the stored file is not whole"
  else
    record "upload.$server" "$(mib_per_s "$BIG_BYTES" "$(elapsed "$t0" "$t1")")"
    record "upload_cpu.$server" "$(cpu_s_per_gib "$(ticks_seconds "$c0" "$c1")" "$BIG_BYTES")"
    if [ -n "$pid" ]; then
      record "upload_peak.$server" "$(peak_kib "$pid")"
      # Freed memory can make the RSS fall below where it started: no rise.
      record "upload_rise.$server" "$(awk -v p="$(peak_kib "$pid")" -v b="$before" \
        'BEGIN { print (p > b ? p - b : 0) }')"
    fi
  fi
  rm -f "$store/big.bin"
}

# The raw limits' receiving side: one socat per PORT from loopback TCP into
# the file $WORK/raw/PORT.bin, SOCAT_BUFFER bytes at a time (socat's default
# of 8 KiB, not the disk, would otherwise be the limit). They run in a
# subshell of their own that waits for them all and then writes its
# children's CPU times (bash's `times`) to $WORK/raw/times; RECEIVER is its
# PID. Returns once every PORT is listened on.
SOCAT_BUFFER=$((512 * 1024))
start_receivers() {
  mkdir -p "$WORK/raw"
  rm -f "$WORK/raw/times"
  (
    receivers=()
    trap 'kill -TERM "${receivers[@]}" 2> /dev/null; exit 1' TERM
    for port in "$@"; do
      socat -u -b "$SOCAT_BUFFER" "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" \
        "OPEN:$WORK/raw/$port.bin,creat,trunc,wronly" &
      receivers+=($!)
    done
    wait "${receivers[@]}" || true
    times > "$WORK/raw/times"
  ) &
  RECEIVER=$!
  BACKGROUND+=("$RECEIVER")
  local port
  for port in "$@"; do wait_listening "$port"; done
}

# COUNT distinct free ports.
free_ports() {
  local count=$1 ports=() port
  while [ "${#ports[@]}" -lt "$count" ]; do
    port=$(free_port)
    [[ " ${ports[*]} " == *" $port "* ]] || ports+=("$port")
  done
  echo "${ports[@]}"
}

# FILE sent raw to each of PORTS at once by its own socat, until all are
# received (the receivers' subshell has ended); with "fsync" as KIND, also
# until each received file is synced (sync FILE... syncs each). The
# receivers' CPU seconds go to $WORK/raw/cpu.
send_raw() {
  local kind=$1 file=$2 port senders=() received=()
  shift 2
  for port in "$@"; do
    timeout 300 socat -u -b "$SOCAT_BUFFER" "OPEN:$file,rdonly" "TCP:127.0.0.1:$port" &
    senders+=($!)
    received+=("$WORK/raw/$port.bin")
  done
  BACKGROUND+=("${senders[@]}")
  wait "${senders[@]}" || true
  wait "$RECEIVER" || true
  BACKGROUND=()
  [ "$kind" = fsync ] && sync "${received[@]}"
  times_seconds "$WORK/raw/times" > "$WORK/raw/cpu"
}

# The raw limits: the same bytes over loopback TCP into a file by socat, with
# or without an fsync of that file before the clock stops.
upload_raw() {
  local kind=$1 port out t0 t1
  port=$(free_port)
  out=$WORK/raw/$port.bin
  settle_disk
  start_receivers "$port"
  t0=$(now)
  send_raw "${kind#socat_}" "$BIG" "$port"
  t1=$(now)
  if [ "$(stat -c %s "$out")" != "$BIG_BYTES" ]; then
    record_failure "upload.$kind" "the file is not whole"
  else
    record "upload.$kind" "$(mib_per_s "$BIG_BYTES" "$(elapsed "$t0" "$t1")")"
    record "upload_cpu.$kind" "$(cpu_s_per_gib "$(cat "$WORK/raw/cpu")" "$BIG_BYTES")"
  fi
  rm -f "$out"
}

# SCALE_UPLOADS uploads of SCALE_FILE at once, each by its own curl (quillmere:
# durable multipart POSTs; nginx: PUTs), or by its own socat into a file that
# is then synced (socat_fsync): the combined rate from the first byte until
# the last is answered (or synced), and the server's CPU time per GiB.
scale_uploads() {
  local server=$1 store t0 t1 c0 c1 i failed=0 uploads=() total
  total=$((SCALE_UPLOADS * SCALE_BYTES))
  if [ "$server" = socat_fsync ]; then
    scale_raw
    return
  fi
  store=$(store_of "$server")
  settle_disk
  c0=$(server_cpu "$server")
  t0=$(now)
  for ((i = 1; i <= SCALE_UPLOADS; i++)); do
    send_file "$server" "$SCALE_FILE" "scale$i.bin" > "$WORK/status.$i" &
    uploads+=($!)
  done
  BACKGROUND+=("${uploads[@]}")
  wait "${uploads[@]}" || true
  t1=$(now)
  c1=$(server_cpu "$server")
  BACKGROUND=()
  for ((i = 1; i <= SCALE_UPLOADS; i++)); do
    if [[ "$(cat "$WORK/status.$i")" != 2?? ]] ||
      [ "$(stat -c %s "$store/scale$i.bin" 2>/dev/null)" != "$SCALE_BYTES" ]; then
      failed=$((failed + 1))
    fi
    rm -f "$store/scale$i.bin"
  done
  if [ "$failed" -ne 0 ]; then
    record_failure "scale_upload.$server" "$failed of $SCALE_UPLOADS uploads failed"
    return
  fi
  record "scale_upload.$server" "$(mib_per_s "$total" "$(elapsed "$t0" "$t1")")"
  record "scale_upload_cpu.$server" "$(cpu_s_per_gib "$(ticks_seconds "$c0" "$c1")" "$total")"
}

scale_raw() {
  local ports t0 t1 port failed=0 total=$((SCALE_UPLOADS * SCALE_BYTES))
  read -r -a ports <<< "$(free_ports "$SCALE_UPLOADS")"
  settle_disk
  start_receivers "${ports[@]}"
  t0=$(now)
  send_raw fsync "$SCALE_FILE" "${ports[@]}"
  t1=$(now)
  for port in "${ports[@]}"; do
    [ "$(stat -c %s "$WORK/raw/$port.bin")" = "$SCALE_BYTES" ] || failed=$((failed + 1))
    rm -f "$WORK/raw/$port.bin"
  done
  if [ "$failed" -ne 0 ]; then
    record_failure "scale_upload.socat_fsync" "$failed of $SCALE_UPLOADS files are not whole"
    return
  fi
  record "scale_upload.socat_fsync" "$(mib_per_s "$total" "$(elapsed "$t0" "$t1")")"
  record "scale_upload_cpu.socat_fsync" "$(cpu_s_per_gib "$(cat "$WORK/raw/cpu")" "$total")"
}

# Rate of one large stored file fetched back, written nowhere, and the
# server's CPU time for it.
download_big() {
  local server=$1 store result c0 c1 status bytes seconds
  store=$(store_of "$server")
  ln -f "$BIG" "$store/big.bin"
  c0=$(server_cpu "$server")
  result=$(curl -sS --max-time 300 -o /dev/null -w '%{http_code} %{size_download} %{time_total}' \
    "http://127.0.0.1:$(port_of "$server")/uploads/big.bin") || true
  c1=$(server_cpu "$server")
  read -r status bytes seconds <<< "$result"
  if [ "$status" != 200 ] || [ "$bytes" != "$BIG_BYTES" ]; then
    record_failure "download.$server" "status $status, $bytes bytes"
  else
    record "download.$server" "$(mib_per_s "$bytes" "$seconds")"
    record "download_cpu.$server" "$(cpu_s_per_gib "$(ticks_seconds "$c0" "$c1")" "$bytes")"
  fi
  rm -f "$store/big.bin"
}
