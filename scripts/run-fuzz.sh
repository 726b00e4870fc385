#!/usr/bin/env bash
# Builds the parser fuzz target with clang in a tree of its own and runs it over the seed corpus:
# scripts/run-fuzz.sh [build-dir] [runs] [seconds]: the runs, or as many as fit in the seconds
# (default 300, which keeps the test job within its time on a busy machine). Fails when the fuzzer finds a crash, a sanitizer report,
# an exception, a broken guarantee or an input that takes more than 10 seconds of processor time
# (the target measures it; -timeout only catches hangs, as wall-clock time stretches on a busy
# machine); the input is kept in build-dir. Inputs reach 64 KiB from the first run on (libFuzzer
# would otherwise grow them slowly from the longest seed), so a parser whose time grows with the
# square of the answer shows up (the seeds include runaway answers of 16 KiB that such a parser
# needed minutes for).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build-fuzz}
runs=${2:-20000}
seconds=${3:-300}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/norvale-ccache}
cmake -S "$root/tests/fuzz" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j "$(nproc)"

# New inputs go to a scratch folder, so the committed seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build_dir/ModelOutputFuzzer" -runs="$runs" -max_total_time="$seconds" -max_len=65536 -len_control=0 -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$build_dir/" "$work" "$root/tests/fuzz/corpus"
