#!/usr/bin/env bash
# The test job: installs what is missing, builds, and runs every test through CTest, first in the
# release tree, then fuzzes the parsers of model answers (scripts/run-fuzz.sh), then runs the tests
# of the threaded parts under ThreadSanitizer in a tree of its own (only those test programs are
# built there), then runs the tests again in a debug tree with AddressSanitizer and
# UndefinedBehaviorSanitizer. Tests that need X start their own Xvfb on a private display and end it
# by its process id. Each test runs once: a failure counts. The time of each stage is printed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" || exit 1
jobs=$(nproc)
status=0
# The four trees take about 8 GB and the tests write to /tmp; a full disk fails tests in odd places,
# so the free space is printed first.
df -h "$root" /tmp | sed 's/^/== disk: /'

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

# The threaded parts under ThreadSanitizer, in a tree of their own: the realtime capture, recognition
# pipeline, engines and services, the streaming and the parallel run of several engines, the
# concurrent helpers of the common layer and the local server's start-up under its lock, each test
# program whole; of the image programs, whose other tests recognise text on one thread for minutes
# under the sanitizer, the bounded concurrent map, the image pipeline run end to end and the patch
# painting. The programs they start (NorvaleBackend, the stand-in servers) are built with
# ThreadSanitizer too, and a report makes a process exit non-zero, which fails its test. Suppressions
# (scripts/thread-sanitizer.supp) name only libraries this project does not build.
thread_sanitized_whole="RealtimeCaptureTests RealtimePipelineTests RealtimeEngineTests RealtimeServicesTests StreamTests
    EngineTests TranslateTests CommonTests LocalRuntimeTests"
thread_sanitized_image="ImageCoreTests ImageCommandTests"
NORVALE_BUILD_TARGETS="$thread_sanitized_whole $thread_sanitized_image" bash "$root/scripts/build.sh" \
    "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVALE_THREAD_SANITIZE=ON || exit 1
stage_done "thread-sanitized build"
labels() { echo "^($(echo $1 | tr ' ' '|'))\$"; }
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/thread-sanitizer.supp
(cd "$root/build-tsan" && ctest --output-on-failure -j "$jobs" --timeout 900 -L "$(labels "$thread_sanitized_image")" \
    -R '^(BoundedConcurrentMap|ImageTranslationCommands|PatchRenderer[A-Za-z]*)\.') || status=1
(cd "$root/build-tsan" && ctest --output-on-failure -j "$jobs" --timeout 900 -L "$(labels "$thread_sanitized_whole")") ||
    status=1
unset TSAN_OPTIONS
stage_done "thread-sanitized tests"

bash "$root/scripts/build.sh" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DNORVALE_SANITIZE=ON || exit 1
stage_done "sanitizer build"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$root/build-sanitize" && ctest --output-on-failure -j "$jobs" --timeout 900) || status=1
stage_done "sanitizer tests"

exit $status
