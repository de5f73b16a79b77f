#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the release build with every test,
# then the sanitizer build with every test but the long instruction exerciser.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
jobs=$(nproc)
"$top/tools/build.sh" release
ctest --test-dir "$top/build/release" --output-on-failure -j "$jobs"
"$top/tools/build.sh" asan
ctest --test-dir "$top/build/asan" --output-on-failure -j "$jobs" -LE slow
