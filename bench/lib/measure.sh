# Recording samples and reading the tools' output. Every sample is one line
# "KEY<TAB>ROUND<TAB>VALUE" in $SAMPLES; a sample that could not be taken is
# one line "KEY<TAB>ROUND<TAB>WHY" in $FAILURES.
# Needs: SAMPLES, FAILURES, ROUND.

record() {
  printf '%s\t%s\t%s\n' "$1" "$ROUND" "$2" >> "$SAMPLES"
}

record_failure() {
  printf '%s\t%s\t%s\n' "$1" "$ROUND" "$2" >> "$FAILURES"
  echo "  $1 round $ROUND failed: $2" >&2
}

# Seconds since EPOCH_START as a decimal, from bash's own clock.
now() {
  echo "$EPOCHREALTIME"
}

elapsed() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'
}

# MiB per second for BYTES moved in SECONDS.
mib_per_s() {
  awk -v b="$1" -v s="$2" 'BEGIN { printf "%.1f", b / 1048576 / s }'
}

# The median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) exit 1
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# A wrk latency ("812.00us", "3.87ms", "1.20s") in milliseconds.
wrk_ms() {
  awk -v t="$1" 'BEGIN {
    n = t + 0; u = t; sub(/^[0-9.]+/, "", u)
    if (u == "us") n /= 1000; else if (u == "s") n *= 1000; else if (u == "m") n *= 60000
    printf "%.3f", n }'
}

# From wrk --latency output: requests per second, requests answered, p99 in
# ms, max in ms, and failed requests (socket errors plus answers other than
# 2xx and 3xx).
wrk_rps() { awk '/^Requests\/sec:/ { print $2 }' "$1"; }
wrk_requests() { awk '$2 == "requests" && $3 == "in" { print $1 }' "$1"; }
wrk_p99() { wrk_ms "$(awk '$1 == "99%" { print $2 }' "$1")"; }
wrk_max() { wrk_ms "$(awk '$1 == "Latency" && NF >= 4 { print $4; exit }' "$1")"; }
wrk_errors() {
  awk '/Socket errors:/ { gsub(/,/, ""); n += $4 + $6 + $8 + $10 }
       /Non-2xx or 3xx responses:/ { n += $5 }
       END { print n + 0 }' "$1"
}

# Resident set of PID now and at its peak, in KiB.
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
# Lets the next peak_kib report the peak from now on.
reset_peak() { echo 5 > "/proc/$1/clear_refs"; }

# Proportional set size of all of a server's processes, in KiB: nginx's
# workers share most pages, and counting each worker's whole RSS would count
# them once per worker.
pss_kib() {
  local total=0 pid
  for pid in "$@"; do
    total=$((total + $(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup")))
  done
  echo "$total"
}

# Regular files directly in FOLDER, staging files of an unfinished upload
# excluded.
count_files() {
  find "$1" -maxdepth 1 -type f ! -name '.*' | wc -l
}

# Empties FOLDER without removing it (a server keeps its path).
empty_folder() {
  find "$1" -mindepth 1 -delete
}

# CPU time the kernel has charged to PIDS, in clock ticks: user and system
# time of all their threads, exited ones included, and of the children they
# have waited for (/proc/PID/stat fields 14 to 17). The process name in
# field 2 may hold spaces, so fields are counted after its closing ")".
cpu_ticks() {
  local pid files=()
  for pid in "$@"; do [ -r "/proc/$pid/stat" ] && files+=("/proc/$pid/stat"); done
  if [ "${#files[@]}" -eq 0 ]; then
    echo 0
    return
  fi
  awk '{ sub(/^.*\) /, ""); n += $12 + $13 + $14 + $15 } END { print n + 0 }' "${files[@]}"
}
CLOCK_TICKS=$(getconf CLK_TCK)

# Seconds of CPU between two cpu_ticks readings.
ticks_seconds() {
  awk -v a="$1" -v b="$2" -v hz="$CLOCK_TICKS" 'BEGIN { printf "%.3f", (b - a) / hz }'
}

# The CPU seconds of a shell's children that it has waited for, from the
# second line of bash's `times` (user, then system, as "1m2.345s").
times_seconds() {
  awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); s += p[1] * 60 + p[2] } }
       END { printf "%.3f", s }' "$1"
}

# CPU SECONDS spread over COUNT things, in microseconds each; nothing when
# COUNT is zero.
cpu_us_each() {
  awk -v s="$1" -v n="$2" 'BEGIN { if (n > 0) printf "%.3f", s * 1e6 / n }'
}

# CPU SECONDS per GiB for BYTES moved.
cpu_s_per_gib() {
  awk -v s="$1" -v b="$2" 'BEGIN { printf "%.4f", s * 1073741824 / b }'
}
