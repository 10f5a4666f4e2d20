# The results page: how and where the run was made, the table, and every
# sample. Needs: table.sh, SAMPLES, FAILURES and the run's settings.

# ", go VERSION" when the Go peer ran.
go_version() {
  [[ " ${PAGE_PEERS[*]} " == *" go "* ]] && command -v go > /dev/null || return 0
  echo ", $(go version | awk '{ print $3 }')"
}

# The commit checked out when the run started, and whether src/ differed
# from it then (the run may outlast a checkout or a commit).
run_commit() {
  local commit changed=''
  if commit=$(git -C "$HERE" rev-parse --short HEAD 2> /dev/null); then
    git -C "$HERE" diff --quiet HEAD -- src 2> /dev/null || changed=' (src/ changed since)'
  else
    commit='unknown (not a git checkout)'
  fi
  echo "$commit$changed"
}

machine_notes() {
  local fs
  fs=$(df -T "$WORK" | awk 'NR == 2 { print $2 " on " $1 }')
  echo "- commit: $RUN_COMMIT"
  [ "$QUILLMERE" = "$HERE/build/bench/quillmere" ] || echo "- server measured: $QUILLMERE"
  echo "- machine: $(nproc) cores, $(free -g | awk '/^Mem:/ { print $2 }') GiB memory," \
    "kernel $(uname -r); files on $fs; open-file limit $(ulimit -Sn) (hard $(ulimit -Hn))"
  echo "- tools: $(wrk --version 2>&1 | head -1 | awk '{ print $1, $2 }'), $(curl --version | head -1 | awk '{ print $1, $2 }')," \
    "nginx $(nginx -v 2>&1 | sed 's|.*/||'), node $(node --version)," \
    "express $(node -p "require('$PEERS/node_modules/express/package.json').version")," \
    "multer $(node -p "require('$PEERS/node_modules/multer/package.json').version")$(go_version)"
  echo "- mode: $MODE, $ROUNDS round(s); large file $((BIG_BYTES / 1048576)) MiB;" \
    "$SCALE_UPLOADS uploads at once of $((SCALE_BYTES / 1048576)) MiB each;" \
    "wrk runs of ${WRK_SECONDS} s with 2 threads, $(wrk_threads "$MANY_CLIENTS") at $MANY_CLIENTS connections"
  echo "- CPU: user + system time of the server's processes (nginx: master and workers)," \
    "all threads, from /proc/PID/stat in ticks of $((1000 / CLOCK_TICKS)) ms"
  echo "- load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) (other work ran on the machine)"
}

table() {
  local big="$((BIG_BYTES / 1048576)) MiB" scale="$((SCALE_BYTES / 1048576)) MiB"
  local cpu_gib='CPU s/GiB' cpu_request='CPU µs/request'
  echo '| workload | unit | quillmere | peer | the peer | quillmere ÷ peer | better |'
  echo '|---|---|---|---|---|---|---|'
  row "upload $big, multipart (curl -F)" MiB/s 1 higher upload.quillmere 'express+multer' upload.multer
  row "upload $big, raw PUT body" MiB/s 1 higher upload.quillmere 'nginx PUT' upload.nginx
  row "upload $big, raw TCP → file" MiB/s 1 higher upload.quillmere 'socat, no fsync' upload.socat
  row "upload $big, raw TCP → file + fsync" MiB/s 1 higher upload.quillmere 'socat + fsync' upload.socat_fsync
  row "… server CPU per GiB uploaded" "$cpu_gib" 1 lower upload_cpu.quillmere 'express+multer' upload_cpu.multer
  row "… server CPU per GiB uploaded" "$cpu_gib" 1 lower upload_cpu.quillmere 'nginx PUT' upload_cpu.nginx
  row "… server CPU per GiB uploaded" "$cpu_gib" 1 lower upload_cpu.quillmere 'socat, no fsync' upload_cpu.socat
  row "… server CPU per GiB uploaded" "$cpu_gib" 1 lower upload_cpu.quillmere 'socat + fsync' upload_cpu.socat_fsync
  row "peak RSS during the $big upload" MiB 1024 lower upload_peak.quillmere 'express+multer' upload_peak.multer
  row "… its rise over the RSS just before" MiB 1024 lower upload_rise.quillmere 'express+multer' upload_rise.multer
  row "$SCALE_UPLOADS × $scale uploads at once, combined rate" MiB/s 1 higher scale_upload.quillmere 'nginx PUT' scale_upload.nginx
  row "$SCALE_UPLOADS × $scale uploads at once, combined rate" MiB/s 1 higher scale_upload.quillmere 'socat + fsync' scale_upload.socat_fsync
  row "… server CPU per GiB uploaded" "$cpu_gib" 1 lower scale_upload_cpu.quillmere 'nginx PUT' scale_upload_cpu.nginx
  row "… server CPU per GiB uploaded" "$cpu_gib" 1 lower scale_upload_cpu.quillmere 'socat + fsync' scale_upload_cpu.socat_fsync
  row "download $big (curl -o /dev/null)" MiB/s 1 higher download.quillmere nginx download.nginx
  go_row "download $big (curl -o /dev/null)" MiB/s 1 higher download
  row "… server CPU per GiB downloaded" "$cpu_gib" 1 lower download_cpu.quillmere nginx download_cpu.nginx
  go_row "… server CPU per GiB downloaded" "$cpu_gib" 1 lower download_cpu
  local connections
  for connections in 64 1000 "$MANY_CLIENTS"; do
    row "GET /, $connections connections" req/s 1 higher "get${connections}_rps.quillmere" nginx "get${connections}_rps.nginx"
    go_row "GET /, $connections connections" req/s 1 higher "get${connections}_rps"
    row "… p99" ms 1 lower "get${connections}_p99.quillmere" nginx "get${connections}_p99.nginx"
    go_row "… p99" ms 1 lower "get${connections}_p99"
    [ "$connections" = 64 ] ||
      row "… failed requests" count 1 lower "get${connections}_errors.quillmere" nginx "get${connections}_errors.nginx"
    [ "$connections" = 64 ] ||
      go_row "… failed requests" count 1 lower "get${connections}_errors"
    [ "$connections" = 64 ] ||
      row "… connects dropped by a full accept queue (retried 1 s later)" count 1 lower "get${connections}_dropped.quillmere" nginx "get${connections}_dropped.nginx"
    [ "$connections" = 64 ] ||
      go_row "… connects dropped by a full accept queue (retried 1 s later)" count 1 lower "get${connections}_dropped"
    [ "$connections" = "$MANY_CLIENTS" ] &&
      row "… connections open on the server halfway" count 1 higher "get${connections}_open.quillmere" nginx "get${connections}_open.nginx"
    [ "$connections" = "$MANY_CLIENTS" ] &&
      go_row "… connections open on the server halfway" count 1 higher "get${connections}_open"
    row "… server CPU per request" "$cpu_request" 1 lower "get${connections}_cpu.quillmere" nginx "get${connections}_cpu.nginx"
    go_row "… server CPU per request" "$cpu_request" 1 lower "get${connections}_cpu"
  done
  row "GET / p99 (64 conn.) alone, just before the uploads below" ms 1 lower during_alone_p99.quillmere nginx during_alone_p99.nginx
  row "GET / p99 (64 conn.) while $CONCURRENT_UPLOADS × $big uploads finish" ms 1 lower during_p99.quillmere nginx during_p99.nginx
  row "… the same, quillmere against itself alone" ms 1 lower during_p99.quillmere 'quillmere alone' during_alone_p99.quillmere
  row "… the same, maximum latency" ms 1 lower during_max.quillmere nginx during_max.nginx
  row "… the same, GET / rate" req/s 1 higher during_rps.quillmere nginx during_rps.nginx
  row "… the same, failed requests" count 1 lower during_errors.quillmere nginx during_errors.nginx
  row "… the $CONCURRENT_UPLOADS uploads' combined rate" MiB/s 1 higher during_upload.quillmere 'nginx PUT' during_upload.nginx
  row "… server CPU per GiB uploaded, the GETs' included" "$cpu_gib" 1 lower during_cpu.quillmere 'nginx PUT' during_cpu.nginx
  local loop_few='durable limit: C loop (write all, syncfs, rename all, fsync folder)'
  local loop_one='durable limit: C loop (per file: write, fdatasync, rename over the one before, fsync folder)'
  local loop_few_logged='the same C loop, then a line per file appended to a log, fdatasync the log'
  local loop_one_logged='the same C loop, then per file a line appended to a log, fdatasync the log'
  row "$FEW_FILES × 4 KiB files in one POST" s 1 lower few_files.quillmere 'express+multer' few_files.multer
  row "$FEW_FILES × 4 KiB files in one POST" s 1 lower few_files.quillmere "$loop_few" few_files.durable_loop
  row "… server CPU per file (coarse: 10 ms ticks)" 'CPU µs/file' 1 lower few_files_cpu.quillmere 'express+multer' few_files_cpu.multer
  row "$FEW_FILES × 4 KiB files in one POST" s 1 lower few_files.quillmere "$loop_few_logged" few_files.durable_logged
  row "… server CPU per file (coarse: 10 ms ticks)" 'CPU µs/file' 1 lower few_files_cpu.quillmere 'C loop' few_files_cpu.durable_loop
  row "$SEQUENTIAL_POSTS × 4 KiB POSTs one after another" s 1 lower sequential.quillmere 'express+multer' sequential.multer
  row "$SEQUENTIAL_POSTS × 4 KiB POSTs one after another" s 1 lower sequential.quillmere "$loop_one" sequential.durable_loop
  row "… server CPU per POST" 'CPU µs/POST' 1 lower sequential_cpu.quillmere 'express+multer' sequential_cpu.multer
  row "$SEQUENTIAL_POSTS × 4 KiB POSTs one after another" s 1 lower sequential.quillmere "$loop_one_logged" sequential.durable_logged
  row "… server CPU per POST (the loop's: per file)" 'CPU µs/POST' 1 lower sequential_cpu.quillmere 'C loop' sequential_cpu.durable_loop
  row "$MANY_FILES × 1 KiB files in one POST" s 1 lower many_files.quillmere '' ''
  echo "| … all stored? (files in the folder = $MANY_FILES) | rounds | $(all_of many_stored.quillmere "$MANY_FILES") | | | | |"
  row "… files in the folder afterwards" count 1 higher many_stored.quillmere '' ''
  row "… SUCCESS lines on the answer page" count 1 higher many_reported.quillmere '' ''
  row "… server CPU per file" 'CPU µs/file' 1 lower many_files_cpu.quillmere '' ''
  local count
  for count in "$REPORT_FEW" "$REPORT_MANY"; do
    row "GET /report over $count files" ms 0.001 lower "inventory$count.quillmere" 'readdir+stat loop' "inventory$count.readdir"
    row "… CPU per page (the loop's: per pass)" 'CPU ms/page' 1000 lower "inventory${count}_cpu.quillmere" 'readdir+stat loop' "inventory${count}_cpu.readdir"
  done
  row 'idle memory (RSS)' MiB 1024 lower idle_rss.quillmere 'express+multer' idle_rss.multer
  row 'idle memory (PSS)' MiB 1024 lower idle.quillmere nginx idle.nginx
  row 'idle memory (PSS)' MiB 1024 lower idle.quillmere 'express+multer' idle.multer
  row "memory with $IDLE_CONNECTIONS idle connections (RSS)" MiB 1024 lower idle_connections_rss.quillmere 'express+multer' idle_connections_rss.multer
  row "memory with $IDLE_CONNECTIONS idle connections (PSS)" MiB 1024 lower idle_connections.quillmere nginx idle_connections.nginx
  row "memory with $IDLE_CONNECTIONS idle connections (PSS)" MiB 1024 lower idle_connections.quillmere 'express+multer' idle_connections.multer
}

# The three figures of isolation side by side: GET / p99 alone and while the
# uploads finish, for each server, and each server against itself.
isolation_table() {
  echo "| GET / p99, 64 connections | quillmere | nginx | quillmere ÷ nginx |"
  echo '|---|---|---|---|'
  echo "| alone, just before the uploads (ms) | $(median_of during_alone_p99.quillmere 1)" \
    "| $(median_of during_alone_p99.nginx 1) | $(ratio_of during_alone_p99.quillmere during_alone_p99.nginx) |"
  echo "| while $CONCURRENT_UPLOADS × $((BIG_BYTES / 1048576)) MiB uploads finish (ms)" \
    "| $(median_of during_p99.quillmere 1) | $(median_of during_p99.nginx 1)" \
    "| $(ratio_of during_p99.quillmere during_p99.nginx) |"
  echo "| with uploads ÷ alone | $(ratio_of during_p99.quillmere during_alone_p99.quillmere)" \
    "| $(ratio_of during_p99.nginx during_alone_p99.nginx) | |"
}

write_results() {
  echo "# Side-by-side benchmark: quillmere and its peers"
  echo
  local command='./build.sh bench'
  [ "$MODE" = quick ] && command+=' quick'
  echo "Made by \`$command\` on $(date -u '+%Y-%m-%d %H:%M UTC'). Medians of the rounds;"
  echo "the ratio is the median of the per-round ratios quillmere ÷ peer. What each"
  echo "figure means and what bounds it: BENCHMARKS.md."
  echo
  machine_notes
  echo
  table
  echo
  echo '## Isolation: GET / with and without large uploads, in the same rounds'
  echo
  isolation_table
  if [ -s "$FAILURES" ]; then
    echo
    echo '## Samples that could not be taken'
    echo
    echo '```'
    cat "$FAILURES"
    echo '```'
  fi
  echo
  echo '## Every sample (workload.server, round, value: KiB, MiB/s, ms or s as above; *_cpu.* in µs per request, file, POST or page, or in CPU s per GiB)'
  echo
  echo '```'
  sort -t$'\t' -k1,1 -s "$SAMPLES"
  echo '```'
}
