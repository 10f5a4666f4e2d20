# One sample of each many-files workload: many small files in one POST, many
# small POSTs one after another, and the folder inventory over a full folder.
# Each records under "WORKLOAD.SERVER", and the server's CPU time per file,
# POST or page in microseconds under "WORKLOAD_cpu.SERVER".
# Needs: the servers started (servers.sh), WORK, HELPERS, and the bodies made
# by make_bodies.

# The request bodies, built once: FEW_FILES parts of 4 KiB, one part of
# 4 KiB, and MANY_FILES parts of 1 KiB. Sets CONTENT_TYPE (all share it).
make_bodies() {
  "$HELPERS/multipart_body" "$WORK/few.body" "$FEW_FILES" 4096 few > /dev/null
  "$HELPERS/multipart_body" "$WORK/one.body" 1 4096 one.bin > /dev/null
  CONTENT_TYPE=$("$HELPERS/multipart_body" "$WORK/many.body" "$MANY_FILES" 1024 many)
}

# POSTs BODY to SERVER's upload route; the answer page goes to $WORK/answer.
# Prints the HTTP status and the seconds of the exchange as curl measures it
# (%{time_total}: from the connect to the last byte of the answer, curl's own
# start-up not counted, as the durable loop does not count its own).
post_body() {
  local server=$1 body=$2
  curl -sS -H 'Expect:' -H "Content-Type: $CONTENT_TYPE" --max-time 600 \
    --data-binary "@$body" -o "$WORK/answer" -w '%{http_code} %{time_total}' \
    "http://127.0.0.1:$(port_of "$server")/upload"
}

# The durable limit of the small-file workloads (SERVER durable_loop): the
# same files stored durably by bench/durable_files.cpp in MODE, with no HTTP,
# into a folder of its own on the same file system; STORED files are left
# (one-by-one replaces one file, as the POSTs of one.bin do). Records the loop's own
# seconds under "WORKLOAD.SERVER" and its CPU time (its process as its
# shell's child, start-up included) per file under "WORKLOAD_cpu.SERVER".
# SERVER durable_logged also appends a line per file stored to a log of its
# own and syncs it after the folder, as the server does with its event log.
durable_loop() {
  local server=$1 workload=$2 mode=$3 count=$4 stored=$5 store=$WORK/loop result log=()
  mkdir -p "$store"
  empty_folder "$store"
  [ "$server" = durable_logged ] && log=("$WORK/loop.log")
  settle_disk
  if result=$( (
    "$HELPERS/durable_files" "$mode" "$store" "$count" 4096 "${log[@]}"
    times > "$WORK/times"
  )) && [ "$(count_files "$store")" = "$stored" ]; then
    record "$workload.$server" "$(awk '{ print $2 }' <<< "$result")"
    record "${workload}_cpu.$server" "$(cpu_us_each "$(times_seconds "$WORK/times")" "$count")"
  else
    record_failure "$workload.$server" "$(count_files "$store") files left, not $stored"
  fi
  empty_folder "$store"
}

# FEW_FILES files of 4 KiB in one POST: seconds until the answer.
few_files_one_post() {
  local server=$1 store c0 c1 status seconds
  if [ "${server#durable_}" != "$server" ]; then
    durable_loop "$server" few_files together "$FEW_FILES" "$FEW_FILES"
    return
  fi
  store=$(store_of "$server")
  empty_folder "$store"
  settle_disk
  c0=$(server_cpu "$server")
  read -r status seconds < <(post_body "$server" "$WORK/few.body") || true
  c1=$(server_cpu "$server")
  if [ "$status" != 200 ] || [ "$(count_files "$store")" != "$FEW_FILES" ]; then
    record_failure "few_files.$server" "status $status, $(count_files "$store") files stored"
  else
    record "few_files.$server" "$seconds"
    record "few_files_cpu.$server" "$(cpu_us_each "$(ticks_seconds "$c0" "$c1")" "$FEW_FILES")"
  fi
  empty_folder "$store"
}

# SEQUENTIAL_POSTS POSTs of one 4 KiB file, one after another over one
# kept-alive connection: seconds for all of them, the sum of each exchange's
# as curl measures it (see post_body).
sequential_posts() {
  local server=$1 store url args=() c0 c1 answered seconds i
  if [ "${server#durable_}" != "$server" ]; then
    durable_loop "$server" sequential one-by-one "$SEQUENTIAL_POSTS" 1
    return
  fi
  store=$(store_of "$server")
  url="http://127.0.0.1:$(port_of "$server")/upload"
  for ((i = 0; i < SEQUENTIAL_POSTS; i++)); do args+=(-o /dev/null "$url"); done
  settle_disk
  c0=$(server_cpu "$server")
  read -r answered seconds < <(curl -sS -H 'Expect:' -H "Content-Type: $CONTENT_TYPE" \
    --max-time 300 --data-binary "@$WORK/one.body" -w '%{http_code} %{time_total}\n' \
    "${args[@]}" | awk '$1 == 200 { n++ } { s += $2 } END { printf "%d %.6f\n", n, s }') || true
  c1=$(server_cpu "$server")
  if [ "$answered" != "$SEQUENTIAL_POSTS" ] || [ ! -f "$store/one.bin" ]; then
    record_failure "sequential.$server" "$answered of $SEQUENTIAL_POSTS answered 200"
  else
    record "sequential.$server" "$seconds"
    record "sequential_cpu.$server" \
      "$(cpu_us_each "$(ticks_seconds "$c0" "$c1")" "$SEQUENTIAL_POSTS")"
  fi
  empty_folder "$store"
}

# MANY_FILES files of 1 KiB in one POST to quillmere: seconds, and how many
# were stored (in the folder, and reported as stored on the answer page).
many_files_one_post() {
  local store=$Q_DIR/files c0 c1 status seconds
  empty_folder "$store"
  settle_disk
  c0=$(server_cpu quillmere)
  read -r status seconds < <(post_body quillmere "$WORK/many.body") || true
  c1=$(server_cpu quillmere)
  record "many_files.quillmere" "$seconds"
  record "many_files_cpu.quillmere" "$(cpu_us_each "$(ticks_seconds "$c0" "$c1")" "$MANY_FILES")"
  record "many_stored.quillmere" "$(count_files "$store")"
  record "many_reported.quillmere" "$(grep -o '<li>SUCCESS: ' "$WORK/answer" | wc -l)"
  if [ "$status" != 200 ] || [ "$(count_files "$store")" != "$MANY_FILES" ]; then
    record_failure "many_files.quillmere" "status $status, $(count_files "$store") files stored"
  fi
  empty_folder "$store"
}

# Fills quillmere's folder with COUNT files of 1 KiB, directly on disk.
fill_folder() {
  local count=$1 store=$Q_DIR/files
  empty_folder "$store"
  head -c $((count * 1024)) /dev/urandom > "$WORK/fill"
  split -b 1024 -d -a 6 "$WORK/fill" "$store/file-"
  rm -f "$WORK/fill"
}

# GET /report over a folder of COUNT files (SERVER quillmere), or the
# readdir and stat loop over the same folder (SERVER readdir): seconds for
# one; then the CPU time of each, over enough of them in a row to take about
# a second of CPU (the kernel counts CPU time in 10 ms ticks): quillmere's
# from /proc, the loop's as its shell's children's times.
inventory() {
  local count=$1 server=$2 result status seconds listed repeats c0 c1 cpu i
  repeats=$((500000 / count))
  ((repeats < 3)) && repeats=3
  ((repeats > 50)) && repeats=50
  if [ "$server" = readdir ]; then
    result=$("$HELPERS/list_folder" "$Q_DIR/files")
    listed=$(awk '{ print $2 }' <<< "$result")
    seconds=$(awk '{ print $6 }' <<< "$result")
    (
      for ((i = 0; i < repeats; i++)); do "$HELPERS/list_folder" "$Q_DIR/files" > /dev/null; done
      times
    ) > "$WORK/times"
    cpu=$(times_seconds "$WORK/times")
  else
    result=$(curl -sS --max-time 120 -o "$WORK/answer" -w '%{http_code} %{time_total}' \
      "http://127.0.0.1:$Q_PORT/report") || true
    read -r status seconds <<< "$result"
    listed=$(grep -o '<li>' "$WORK/answer" | wc -l)
    [ "$status" = 200 ] || listed=0
    c0=$(server_cpu quillmere)
    for ((i = 0; i < repeats; i++)); do
      curl -sS --max-time 120 -o /dev/null "http://127.0.0.1:$Q_PORT/report" || true
    done
    c1=$(server_cpu quillmere)
    cpu=$(ticks_seconds "$c0" "$c1")
  fi
  if [ "$listed" != "$count" ]; then
    record_failure "inventory$count.$server" "$listed of $count files listed"
  else
    record "inventory$count.$server" "$seconds"
    record "inventory${count}_cpu.$server" "$(cpu_us_each "$cpu" "$repeats")"
  fi
}
