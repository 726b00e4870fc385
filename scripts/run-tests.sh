#!/usr/bin/env bash
# The test job: installs what is missing, builds, and runs every test through CTest, first in the
# release tree, then fuzzes the parsers of model answers (scripts/run-fuzz.sh), then runs the tests
# of every part that works on several threads under ThreadSanitizer in a tree of its own (only those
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

# The test programs of the parts that run threads: the realtime capture, recognition pipeline,
# engines and services, the backend's parallel engine run and streaming, the bounded concurrent map
# and the image pipeline, and the local server start-up under its lock. The programs they start
# (NorvaleBackend, the stand-in servers) are built with ThreadSanitizer too, and a report makes a
# process exit non-zero, which fails its test.
thread_sanitized="RealtimeCaptureTests RealtimePipelineTests RealtimeEngineTests RealtimeServicesTests
    TranslateTests StreamTests ImageCommandTests LocalServerTests LocalRuntimeTests"
NORVALE_BUILD_TARGETS=$thread_sanitized bash "$root/scripts/build.sh" "$root/build-tsan" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVALE_THREAD_SANITIZE=ON || exit 1
stage_done "thread-sanitized build"
labels="^($(echo $thread_sanitized | tr ' ' '|'))\$"
(cd "$root/build-tsan" &&
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/thread-sanitizer.supp \
    ctest --output-on-failure -j "$jobs" -L "$labels" --timeout 900) || status=1
stage_done "thread-sanitized tests"

bash "$root/scripts/build.sh" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DNORVALE_SANITIZE=ON || exit 1
stage_done "sanitizer build"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$root/build-sanitize" && ctest --output-on-failure -j "$jobs" --timeout 900) || status=1
stage_done "sanitizer tests"

exit $status
