#!/usr/bin/env bash
# The test job: installs what is missing, builds, and runs every test through CTest. Tests that need
# X start their own Xvfb on a private display and end it by its process id.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd "$root/build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
