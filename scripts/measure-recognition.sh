#!/usr/bin/env bash
# Measures text recognition on the corpus of real screens in one command:
#   scripts/measure-recognition.sh [BUILD_DIR] [TextRecognitionBench options...]
# Builds the benchmark and the Qt window the corpus uses in BUILD_DIR (default: build), makes the
# corpus in BUILD_DIR/screens when it is not there yet, and prints the benchmark's tables.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-build}
shift || true
NORVALE_BUILD_TARGETS="TextRecognitionBench NorvaleScreenTextWindow" \
    bash "$root/scripts/build.sh" "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [[ ! -f "$build_dir/screens/corpus.tsv" ]]; then
    python3 "$root/scripts/make-screen-corpus.py" "$build_dir/screens" \
        --window-program "$build_dir/bin/NorvaleScreenTextWindow"
fi
"$build_dir/bin/TextRecognitionBench" "$build_dir/screens" "$@"
