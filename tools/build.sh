#!/usr/bin/env bash
# build.sh [release|asan]: configures and builds into build/<kind>.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan)    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVO_SANITIZE=ON -DKIVO_BENCH=OFF) ;;
  *) echo "build.sh: unknown build '$kind'" >&2; exit 2 ;;
esac
cmake -S "$top" -B "$top/build/$kind" "${flags[@]}"${KIVO_TESTDATA:+ -DKIVO_TESTDATA=$KIVO_TESTDATA} >/dev/null
cmake --build "$top/build/$kind" -j "$(nproc)"
