#!/bin/bash
# Builds MakeBagSeeds.cpp as the harnesses are built (same flags, same
# libraries, its object in place of theirs) and runs it from the
# repository's root, rewriting the seeds it makes. Usage:
#   scripts/fuzz-seeds/make-bag-seeds.sh [build dir, default build/default]
# (the build dir must have built qirn_fuzz_replay, or qirn_fuzz_bag_stream
# in the fuzz build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
cd "$build"
target=qirn_fuzz_replay
if ninja -t query qirn_fuzz_bag_stream >/dev/null 2>&1; then
  target=qirn_fuzz_bag_stream
fi
compile=$(ninja -t commands $target | grep -- " -o [^ ]*CMakeFiles/$target\.dir/" | tail -1)
link=$(ninja -t commands $target | tail -1)
out="$build/make-bag-seeds"
eval "$(echo "$compile" | sed -E "s# -MD -MT [^ ]+ -MF [^ ]+##; s# -o [^ ]+ # -o $out.o #; s# -c [^ ]+\.cpp# -c $root/scripts/fuzz-seeds/MakeBagSeeds.cpp#")"
eval "$(echo "$link" | sed -E "s# [^ ]*CMakeFiles/$target\.dir/[^ ]+\.o##g; s# -o [^ ]+ # $out.o -o $out #; s# -fsanitize=fuzzer # #g")"
cd "$root"
"$out"
