# One sample of each transfer workload against one server: large uploads
# (and the raw limits under them) and large downloads. Each records its
# sample under "WORKLOAD.SERVER".
# Needs: the servers started (servers.sh), WORK, BIG (the large file), BIG_BYTES.

# Each upload starts on a quiet disk: what an earlier sample left to write
# back is written first, outside the timing.
settle_disk() {
  sync -f "$WORK"
}

# One large file sent to a server: a multipart POST with curl -F, or for
# nginx a raw PUT of the same bytes. Prints the HTTP status.
send_big() {
  local server=$1 name=$2 port
  port=$(port_of "$server")
  if [ "$server" = nginx ]; then
    curl -sS -H 'Expect:' --max-time 300 -o /dev/null -w '%{http_code}' \
      -T "$BIG" "http://127.0.0.1:$port/uploads/$name"
  else
    curl -sS -H 'Expect:' --max-time 300 -o /dev/null -w '%{http_code}' \
      -F "files=@$BIG;filename=$name" "http://127.0.0.1:$port/upload"
  fi
}

# Upload rate of one large file, and the server's peak resident memory while
# it arrived, also as the rise over its resident memory just before
# (quillmere and multer are single processes). The raw limits take their turn
# here too, so that each of their samples is taken moments after quillmere's.
upload_big() {
  local server=$1 store pid='' before=0 t0 t1 status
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
  t0=$(now)
  status=$(send_big "$server" big.bin) || true
  t1=$(now)
  if [[ "$status" != 2?? ]] || [ "$(stat -c %s "$store/big.bin" 2>/dev/null)" != "$BIG_BYTES" ]; then
    record_failure "upload.$server" "status $status, or the stored file is not whole"
  else
    record "upload.$server" "$(mib_per_s "$BIG_BYTES" "$(elapsed "$t0" "$t1")")"
    if [ -n "$pid" ]; then
      record "upload_peak.$server" "$(peak_kib "$pid")"
      # Freed memory can make the RSS fall below where it started: no rise.
      record "upload_rise.$server" "$(awk -v p="$(peak_kib "$pid")" -v b="$before" \
        'BEGIN { print (p > b ? p - b : 0) }')"
    fi
  fi
  rm -f "$store/big.bin"
}

# The raw limits: the same bytes over loopback TCP into a file by socat, with
# or without an fsync of that file before the clock stops. socat moves
# SOCAT_BUFFER bytes at a time: its default of 8 KiB, not the disk, would
# otherwise be the limit.
SOCAT_BUFFER=$((512 * 1024))
upload_raw() {
  local kind=$1 port out=$WORK/raw/big.bin listener t0 t1
  mkdir -p "$WORK/raw"
  port=$(free_port)
  settle_disk
  socat -u -b "$SOCAT_BUFFER" "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr" \
    "OPEN:$out,creat,trunc,wronly" &
  listener=$!
  BACKGROUND+=("$listener")
  wait_listening "$port"
  t0=$(now)
  timeout 300 socat -u -b "$SOCAT_BUFFER" "OPEN:$BIG,rdonly" "TCP:127.0.0.1:$port"
  wait "$listener"
  BACKGROUND=()
  [ "$kind" = socat_fsync ] && sync "$out"
  t1=$(now)
  if [ "$(stat -c %s "$out")" != "$BIG_BYTES" ]; then
    record_failure "upload.$kind" "the file is not whole"
  else
    record "upload.$kind" "$(mib_per_s "$BIG_BYTES" "$(elapsed "$t0" "$t1")")"
  fi
  rm -f "$out"
}

# Rate of one large stored file fetched back, written nowhere.
download_big() {
  local server=$1 store result
  store=$(store_of "$server")
  ln -f "$BIG" "$store/big.bin"
  result=$(curl -sS --max-time 300 -o /dev/null -w '%{http_code} %{size_download} %{time_total}' \
    "http://127.0.0.1:$(port_of "$server")/uploads/big.bin") || true
  read -r status bytes seconds <<< "$result"
  if [ "$status" != 200 ] || [ "$bytes" != "$BIG_BYTES" ]; then
    record_failure "download.$server" "status $status, $bytes bytes"
  else
    record "download.$server" "$(mib_per_s "$bytes" "$seconds")"
  fi
  rm -f "$store/big.bin"
}
