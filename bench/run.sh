#!/usr/bin/env bash
# Runs every benchmark program of a bench build with 5 repetitions and prints
# the median ratios. The block allocator's peer is whatever malloc the
# process has, so that program runs once with glibc's and once under each
# peer allocator loaded with LD_PRELOAD.
#
# The programs are those CMake lists in bench/benchmarks.txt (the start-up
# benchmark's helper programs are no benchmarks). A program that fails is
# reported and the others still run; the script then ends with 1.
set -uo pipefail
build=${1:-build/bench}
list=$build/bench/benchmarks.txt
failed=()

if [ ! -f "$list" ]; then
  echo "bench: $list not found: configure and build the bench preset first" >&2
  exit 1
fi

run() {
  local program=$1 label=$2 name out status
  name=$(basename "$program")${label:+-$label}
  out=$build/$name.json
  echo "== $(basename "$program")${label:+ (malloc: $label)}"
  rm -f "$out"
  "$program" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$out" --benchmark_out_format=json
  status=$?
  # What the program measured before failing is still worth its ratios;
  # ratios.py fails when a benchmark reported an error.
  if [ -s "$out" ] && ! python3 bench/ratios.py "$out"; then
    [ "$status" -ne 0 ] || status=error
  fi
  if [ "$status" != 0 ]; then
    echo "== $name FAILED ($status)"
    failed+=("$name")
  fi
}

preload() {
  # awk reads the whole list: stopping early would end ldconfig on a broken
  # pipe, which pipefail takes for a failure.
  ldconfig -p | awk -v lib="$1" '$1 == lib && !found { print $NF; found = 1 }'
}

while IFS= read -r program; do
  [ -n "$program" ] || continue
  run "$program" ""
  if [ "$(basename "$program")" = qirn_bench_pools ]; then
    for peer in jemalloc:libjemalloc.so.2 tcmalloc:libtcmalloc_minimal.so.4; do
      lib=$(preload "${peer#*:}")
      if [ -z "$lib" ]; then
        echo "== qirn_bench_pools: ${peer#*:} not installed, skipped"
        continue
      fi
      LD_PRELOAD=$lib run "$program" "${peer%%:*}"
    done
  fi
done < "$list"

if [ ${#failed[@]} -gt 0 ]; then
  echo "bench: failed: ${failed[*]}" >&2
  exit 1
fi
