#!/usr/bin/env bash
# Runs every fuzz harness of a fuzz build for a given time each:
#   scripts/fuzz.sh BUILD_DIR [SECONDS]
# FUZZ_JOBS harnesses run at a time (default 1), FUZZ_WORKERS processes fuzz
# each harness side by side, sharing its corpus (default 1), FUZZ_ONLY names
# the ones to run (space-separated, without the qirn_fuzz_ prefix), FUZZ_RUNS
# stops each process after that many executions if it comes before the time.
# FUZZ_TIMEOUT is the seconds of processor time an input may take alone
# (default 10), FUZZ_MAX_LEN the longest input made (default: the largest
# seed of the harness, at least 4096 bytes).
# Each harness reads its seeds from the repository and keeps what it finds in
# BUILD_DIR/corpus/NAME; a crash is saved in BUILD_DIR/artifacts/NAME, logs
# go to BUILD_DIR/logs/NAME. At the end one line per harness: executions (of
# all its processes), coverage (edges), features, and how it ended: ok,
# CRASHED (a crash, leak or memory limit), or SLOW (an input that took more
# than FUZZ_TIMEOUT seconds of processor time when run again alone). An input
# that overran the engine's clock only while the machine was busy, and runs
# in time alone, is named on the line ("slow under load") without failing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: fuzz.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
jobs=${FUZZ_JOBS:-1}
workers=${FUZZ_WORKERS:-1}
timeout=${FUZZ_TIMEOUT:-10}

run_one() {
  local exe=$1 seconds=$2 root=$3 build=$4 workers=$5 timeout=$6
  local name=${exe##*/qirn_fuzz_}
  local dir=$root/fuzz/$name
  local logs=$build/logs/$name
  rm -rf "$logs"
  mkdir -p "$build/corpus/$name" "$build/artifacts/$name" "$logs"
  local corpora=("$build/corpus/$name" "$dir/seeds")
  if [ -f "$dir/extra-seeds.txt" ]; then
    while IFS= read -r extra; do
      [ -n "$extra" ] && corpora+=("$root/$extra")
    done < "$dir/extra-seeds.txt"
  fi
  # Inputs grow up to the largest seed, so every seed gets mutated whole,
  # and no further: longer inputs slow every mutation. No input may ask for
  # much memory: a reader that sizes a buffer from a count it has not
  # checked fails here.
  local max_len=${FUZZ_MAX_LEN:-}
  if [ -z "$max_len" ]; then
    max_len=$( (find "$dir/seeds" "${corpora[@]:2}" -type f -printf '%s\n' 2>/dev/null; echo 4096) | sort -n | tail -1)
  fi
  # The engine's clock is wall time: on a machine busy with other jobs an
  # input gets a share of a processor only, so the limit grows with the load
  # of each processor; an input that overruns it is timed again alone below.
  local load cpus scale
  load=$(cut -d' ' -f1 /proc/loadavg)
  cpus=$(nproc)
  scale=$(awk -v l="$load" -v c="$cpus" -v w="$workers" 'BEGIN { s = (l + w) / c; s = s < 1 ? 1 : s; printf "%d", s + 0.999 }')
  local args=(-max_total_time="$seconds" -print_final_stats=1 -timeout=$((timeout * scale))
              -max_len="$max_len" -rss_limit_mb=2048 -malloc_limit_mb=512
              -artifact_prefix="$build/artifacts/$name/")
  [ -n "${FUZZ_RUNS:-}" ] && args+=(-runs="$FUZZ_RUNS")
  [ -f "$dir/$name.dict" ] && args+=(-dict="$dir/$name.dict")
  local failed=0
  if [ "$workers" -gt 1 ]; then
    # The engine's own workers write fuzz-<n>.log in the folder they start in.
    (cd "$logs" && "$exe" "${args[@]}" -jobs="$workers" -workers="$workers" "${corpora[@]}" \
      > parent.log 2>&1) || failed=1
  else
    "$exe" "${args[@]}" "${corpora[@]}" > "$logs/fuzz-0.log" 2>&1 || failed=1
  fi
  # A worker that stops on a fault leaves its input in the artifacts. A
  # crash, leak or memory overrun is a crash whatever the load; an input over
  # the engine's clock runs again alone, limited to FUZZ_TIMEOUT seconds of
  # processor time: over it, the input is slow; within it, the machine was.
  local status=ok slow="" unit cpu units
  units=$(grep -a -h -o 'Test unit written to .*/timeout-[0-9a-f]*' "$logs"/fuzz-*.log | awk '{print $NF}' | sort -u)
  for unit in $units; do
    if [ -f "$unit" ] && cpu=$(cpu_seconds "$timeout" "$exe" "$unit"); then
      slow+=" (slow under load: ${unit##*/}, ${cpu} s alone)"
    else
      status=SLOW
      slow+=" (slow: ${unit##*/})"
    fi
  done
  if grep -a -q 'Test unit written to .*/\(crash\|oom\|leak\)-' "$logs"/fuzz-*.log; then
    status=CRASHED
  elif [ "$failed" = 1 ] && [ -z "$units" ]; then
    status=CRASHED
  fi
  local execs=0 cov=0 ft=0 log n
  for log in "$logs"/fuzz-*.log; do
    n=$(grep -a -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')
    execs=$((execs + ${n:-0}))
    n=$(grep -a -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}')
    [ "${n:-0}" -gt "$cov" ] && cov=$n
    n=$(grep -a -o 'ft: [0-9]*' "$log" | tail -1 | awk '{print $2}')
    [ "${n:-0}" -gt "$ft" ] && ft=$n
  done
  printf '%-28s %12s execs %8s edges %8s features  %s%s\n' "$name" "$execs" "$cov" "$ft" "$status" "$slow"
}

# Runs one input alone under a processor-time limit; prints the seconds of
# processor time it took and answers failure when it overran the limit.
cpu_seconds() {
  local limit=$1 exe=$2 unit=$3 out
  out=$( { TIMEFORMAT='%U %S'; time (ulimit -t "$limit"; "$exe" -runs=1 "$unit" > /dev/null 2>&1); } 2>&1 ) || return 1
  awk '{ printf "%.1f", $1 + $2 }' <<< "$out"
}
export -f run_one cpu_seconds

harnesses=()
for exe in "$build"/harnesses/qirn_fuzz_*; do
  [ -x "$exe" ] || continue
  name=${exe##*/qirn_fuzz_}
  if [ -n "${FUZZ_ONLY:-}" ] && [[ " $FUZZ_ONLY " != *" $name "* ]]; then
    continue
  fi
  harnesses+=("$exe")
done
[ ${#harnesses[@]} -gt 0 ] || { echo "fuzz.sh: no harness in $build/harnesses" >&2; exit 1; }

echo "fuzz.sh: ${#harnesses[@]} harnesses, ${seconds} s each, $jobs at a time, $workers processes each (logs in $build/logs)"
printf '%s\n' "${harnesses[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$root" "$build" "$workers" "$timeout" \
  | tee "$build/summary.txt"
! grep -q -e CRASHED -e ' SLOW' "$build/summary.txt"
