#!/usr/bin/env bash
# The test job: installs what is missing, builds, and runs every test through CTest, first in the
# release tree, then fuzzes the parsers of model answers (scripts/run-fuzz.sh), then runs the tests
# of the threaded parts that run clean under ThreadSanitizer in a tree of its own (only those
# test programs are built there), then runs the tests again in a debug tree with AddressSanitizer and
# UndefinedBehaviorSanitizer. Tests that need X start their own Xvfb on a private display and end it
# by its process id. Each test runs once: a failure counts. The time of each stage is printed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" || exit 1
jobs=$(nproc)
status=0

stage_started=$SECONDS
stage_done() {
    echo "== $1: $((SECONDS - stage_started)) s"
    stage_started=$SECONDS
}

bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
stage_done "release build"
(cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
stage_done "release tests"

# The parsers of model and service answers under libFuzzer, in a clang tree of their own.
bash "$root/scripts/run-fuzz.sh" "$root/build-fuzz" || status=1
stage_done "fuzzing"

# The test programs that have run clean under ThreadSanitizer so far: the realtime engines and
# services' translation paths, and the streaming of several engines at once. The programs they start
# (NorvaleBackend, the stand-in servers) are built with ThreadSanitizer too, and a report makes a
# process exit non-zero, which fails its test. The other threaded parts (capture, recognition pipeline,
# services, image pipeline, local server start-up) join this list as each runs clean.
thread_sanitized="RealtimeEngineTests StreamTests"
NORVALE_BUILD_TARGETS=$thread_sanitized bash "$root/scripts/build.sh" "$root/build-tsan" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVALE_THREAD_SANITIZE=ON || exit 1
stage_done "thread-sanitized build"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/thread-sanitizer.supp
(cd "$root/build-tsan" && ctest --output-on-failure -j "$jobs" -L '^RealtimeEngineTests$' --timeout 900 &&
    ctest --output-on-failure -R 'TwoEnginesInterleave' --timeout 900) || status=1
unset TSAN_OPTIONS
stage_done "thread-sanitized tests"

bash "$root/scripts/build.sh" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DNORVALE_SANITIZE=ON || exit 1
stage_done "sanitizer build"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$root/build-sanitize" && ctest --output-on-failure -j "$jobs" --timeout 900) || status=1
stage_done "sanitizer tests"

exit $status
