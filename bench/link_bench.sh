#!/usr/bin/env bash
# What a person feels over a real remote's link, in one table: the console
# program as it has always scanned, the console program with --paced-scan,
# and the service, each at link 0, 2, 5 and 10 ms (jitter 3 ms, busy 20 %,
# loss 1 %, bounce 5 ms), TAPS taps of each hold (110). Two rows run at a
# time; each row is its own process (build/bench/zolmek-link-bench).
#
#   bench/link_bench.sh [BUILD_DIR [TAPS [SEED]]]
set -euo pipefail
build=${1:-build}
taps=${2:-110}
seed=${3:-1}
bench="$build/bench/zolmek-link-bench"
[ -x "$bench" ] || { echo "no $bench: build first (scripts/build.sh)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
rows=()
for program in console console-paced service; do
  for link in 0 2 5 10; do
    rows+=("$program $link")
  done
done
running=0
for i in "${!rows[@]}"; do
  # shellcheck disable=SC2086
  "$bench" ${rows[$i]} "$taps" "$seed" >"$out/$i" &
  running=$((running + 1))
  if [ "$running" -ge 2 ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
"$bench" --header
for i in "${!rows[@]}"; do cat "$out/$i"; done
