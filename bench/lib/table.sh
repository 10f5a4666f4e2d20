# The results table: for each workload the median of quillmere's samples, the
# median of the peer's, and the median of the per-round ratios quillmere ÷
# peer (rounds alternate A B A B, so each ratio compares samples taken moments
# apart on the same machine).
# Needs: SAMPLES, FAILURES.

samples_of() {
  awk -F'\t' -v k="$1" '$1 == k { print $3 }' "$SAMPLES"
}

failures_of() {
  awk -F'\t' -v k="$1" '$1 == k' "$FAILURES" | wc -l
}

# A number shown with about three significant digits.
shown() {
  awk -v v="$1" 'BEGIN {
    a = v < 0 ? -v : v
    if (v == int(v)) printf "%d", v; else if (a >= 100) printf "%.0f", v; else if (a >= 10) printf "%.1f", v
    else if (a >= 1) printf "%.2f", v; else printf "%.3f", v }'
}

# Median of KEY divided by SCALE, or "failed" / "–" when there is none.
median_of() {
  local key=$1 scale=$2 m
  if m=$(samples_of "$key" | median 2> /dev/null); then
    shown "$(awk -v m="$m" -v s="$scale" 'BEGIN { print m / s }')"
  elif [ "$(failures_of "$key")" -gt 0 ]; then
    echo failed
  else
    echo –
  fi
}

# Median over the rounds that have both samples of KEY_A / KEY_B.
ratio_of() {
  local m
  if m=$(awk -F'\t' -v a="$1" -v b="$2" '
      $1 == a { x[$2] = $3 } $1 == b { y[$2] = $3 }
      END { for (r in x) if ((r in y) && y[r] != 0) print x[r] / y[r] }' "$SAMPLES" |
    median 2> /dev/null); then
    echo "$(shown "$m")×"
  else
    echo –
  fi
}

# A row against the Go peer: WORKLOAD UNIT SCALE BETTER KEY (without its
# ".SERVER"); none when the peer did not run.
go_row() {
  [[ " ${PAGE_PEERS[*]} " == *" go "* ]] || return 0
  row "$1" "$2" "$3" "$4" "$5.quillmere" 'Go net/http' "$5.go"
}

# A failure note: how many samples of the row's keys could not be taken.
failure_note() {
  local n=0 key
  for key in "$@"; do n=$((n + $(failures_of "$key"))); done
  if [ "$n" -gt 0 ]; then echo " ($n failed)"; fi
}

# One table row: WORKLOAD UNIT SCALE BETTER KEY_A PEER KEY_B.
row() {
  local workload=$1 unit=$2 scale=$3 better=$4 key_a=$5 peer=$6 key_b=$7
  local a b ratio
  a=$(median_of "$key_a" "$scale")
  if [ -n "$key_b" ]; then
    b=$(median_of "$key_b" "$scale")
    ratio=$(ratio_of "$key_a" "$key_b")
  else
    peer=– b=– ratio=–
  fi
  printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$workload$(failure_note "$key_a" "$key_b")" \
    "$unit" "$a" "$peer" "$b" "$ratio" "$better"
}

# Rounds of KEY whose value is VALUE, as "N of M".
all_of() {
  local key=$1 value=$2
  samples_of "$key" | awk -v v="$value" '$1 == v { n++ } END { printf "%d of %d rounds", n, NR }'
}
