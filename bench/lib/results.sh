# The results page: how and where the run was made, the table, and every
# sample. Needs: table.sh, SAMPLES, FAILURES and the run's settings.

machine_notes() {
  local fs
  fs=$(df -T "$WORK" | awk 'NR == 2 { print $2 " on " $1 }')
  local changed=''
  git -C "$HERE" diff --quiet HEAD -- src 2> /dev/null || changed=' (src/ changed since)'
  echo "- commit: $(git -C "$HERE" rev-parse --short HEAD 2> /dev/null || echo unknown)$changed"
  echo "- machine: $(nproc) cores, $(free -g | awk '/^Mem:/ { print $2 }') GiB memory," \
    "kernel $(uname -r); files on $fs; open-file limit $(ulimit -Sn) (hard $(ulimit -Hn))"
  echo "- tools: $(wrk --version 2>&1 | head -1 | awk '{ print $1, $2 }'), $(curl --version | head -1 | awk '{ print $1, $2 }')," \
    "nginx $(nginx -v 2>&1 | sed 's|.*/||'), node $(node --version)," \
    "express $(node -p "require('$PEERS/node_modules/express/package.json').version")," \
    "multer $(node -p "require('$PEERS/node_modules/multer/package.json').version")"
  echo "- mode: $MODE, $ROUNDS round(s); large file $((BIG_BYTES / 1048576)) MiB," \
    "wrk runs of ${WRK_SECONDS} s with 2 threads"
}

table() {
  local big="$((BIG_BYTES / 1048576)) MiB"
  echo '| workload | unit | quillmere | peer | the peer | quillmere ÷ peer | better |'
  echo '|---|---|---|---|---|---|---|'
  row "upload $big, multipart (curl -F)" MiB/s 1 higher upload.quillmere 'express+multer' upload.multer
  row "upload $big, raw PUT body" MiB/s 1 higher upload.quillmere 'nginx PUT' upload.nginx
  row "upload $big, raw TCP → file" MiB/s 1 higher upload.quillmere 'socat, no fsync' upload.socat
  row "upload $big, raw TCP → file + fsync" MiB/s 1 higher upload.quillmere 'socat + fsync' upload.socat_fsync
  row "peak RSS during the $big upload" MiB 1024 lower upload_peak.quillmere 'express+multer' upload_peak.multer
  row "… its rise over the RSS just before" MiB 1024 lower upload_rise.quillmere 'express+multer' upload_rise.multer
  row "download $big (curl -o /dev/null)" MiB/s 1 higher download.quillmere nginx download.nginx
  row 'GET /, 64 connections' req/s 1 higher get64_rps.quillmere nginx get64_rps.nginx
  row 'GET /, 64 connections, p99' ms 1 lower get64_p99.quillmere nginx get64_p99.nginx
  row 'GET /, 1000 connections' req/s 1 higher get1000_rps.quillmere nginx get1000_rps.nginx
  row 'GET /, 1000 connections, p99' ms 1 lower get1000_p99.quillmere nginx get1000_p99.nginx
  row 'GET /, 1000 connections, failed requests' count 1 lower get1000_errors.quillmere nginx get1000_errors.nginx
  row "GET / p99 (64 conn.) while $CONCURRENT_UPLOADS × $big uploads finish" ms 1 lower during_p99.quillmere nginx during_p99.nginx
  row "… the same, quillmere against itself without uploads" ms 1 lower during_p99.quillmere 'quillmere, no uploads' get64_p99.quillmere
  row "… the same, maximum latency" ms 1 lower during_max.quillmere nginx during_max.nginx
  row "… the same, failed requests" count 1 lower during_errors.quillmere nginx during_errors.nginx
  row "… the $CONCURRENT_UPLOADS uploads' combined rate" MiB/s 1 higher during_upload.quillmere 'nginx PUT' during_upload.nginx
  row "$FEW_FILES × 4 KiB files in one POST" s 1 lower few_files.quillmere 'express+multer' few_files.multer
  row "$SEQUENTIAL_POSTS × 4 KiB POSTs one after another" s 1 lower sequential.quillmere 'express+multer' sequential.multer
  row "$MANY_FILES × 1 KiB files in one POST" s 1 lower many_files.quillmere '' ''
  echo "| … all stored? (files in the folder = $MANY_FILES) | rounds | $(all_of many_stored.quillmere "$MANY_FILES") | | | | |"
  row "… files in the folder afterwards" count 1 higher many_stored.quillmere '' ''
  row "… SUCCESS lines on the answer page" count 1 higher many_reported.quillmere '' ''
  row "GET /report over $REPORT_FEW files" ms 0.001 lower "inventory$REPORT_FEW.quillmere" 'readdir+stat loop' "inventory$REPORT_FEW.readdir"
  row "GET /report over $REPORT_MANY files" ms 0.001 lower "inventory$REPORT_MANY.quillmere" 'readdir+stat loop' "inventory$REPORT_MANY.readdir"
  row 'idle memory (RSS)' MiB 1024 lower idle_rss.quillmere 'express+multer' idle_rss.multer
  row 'idle memory (PSS)' MiB 1024 lower idle.quillmere nginx idle.nginx
  row 'idle memory (PSS)' MiB 1024 lower idle.quillmere 'express+multer' idle.multer
  row "memory with $IDLE_CONNECTIONS idle connections (RSS)" MiB 1024 lower idle_connections_rss.quillmere 'express+multer' idle_connections_rss.multer
  row "memory with $IDLE_CONNECTIONS idle connections (PSS)" MiB 1024 lower idle_connections.quillmere nginx idle_connections.nginx
  row "memory with $IDLE_CONNECTIONS idle connections (PSS)" MiB 1024 lower idle_connections.quillmere 'express+multer' idle_connections.multer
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
  if [ -s "$FAILURES" ]; then
    echo
    echo '## Samples that could not be taken'
    echo
    echo '```'
    cat "$FAILURES"
    echo '```'
  fi
  echo
  echo '## Every sample (workload.server, round, value; KiB, MiB/s, ms or s as above)'
  echo
  echo '```'
  sort -t$'\t' -k1,1 -s "$SAMPLES"
  echo '```'
}
