#!/usr/bin/env bash
# The test job: installs what is missing, builds, and runs every test through CTest, first in the
# release tree, then fuzzes the parsers of model answers (scripts/run-fuzz.sh), then runs the
# streaming of several engines at once under ThreadSanitizer in a tree of its own (only that test
# is built there), then runs the tests again in a debug tree with AddressSanitizer and
# UndefinedBehaviorSanitizer. Tests that need X start their own Xvfb
# on a private display and end it by its process id. Each test runs once: a failure counts.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh" || exit 1
jobs=$(nproc)
status=0

bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
(cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1

# The parsers of model and service answers under libFuzzer, in a clang tree of their own.
bash "$root/scripts/run-fuzz.sh" "$root/build-fuzz" || status=1

# Engines stream from parallel threads into one output: the run that exercises it, under
# ThreadSanitizer. A report makes the backend exit non-zero, which fails the test.
NORVALE_BUILD_TARGETS=StreamTests bash "$root/scripts/build.sh" "$root/build-tsan" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVALE_THREAD_SANITIZE=ON || exit 1
(cd "$root/build-tsan" &&
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/thread-sanitizer.supp \
    ctest --output-on-failure -R 'TwoEnginesInterleave' --timeout 900) || status=1

bash "$root/scripts/build.sh" "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DNORVALE_SANITIZE=ON || exit 1
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$root/build-sanitize" && ctest --output-on-failure -j "$jobs" --timeout 900) || status=1

exit $status
