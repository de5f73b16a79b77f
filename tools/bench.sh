#!/usr/bin/env bash
# bench.sh [name...]: installs what the benchmarks need, builds release and runs the
# benchmark programs bench/<name> (all of them when none is named). The emulator benchmark
# compares with openMSX, which is installed here when missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
if ! dpkg-query -W -f='${Status}' openmsx 2>/dev/null | grep -q 'install ok installed'; then
  echo "Installing: openmsx"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends openmsx
fi
"$top/tools/build.sh" release >/dev/null
bench="$top/build/release/bench"
if [ $# -eq 0 ]; then
  names=()
  for program in "$bench"/bench_*; do names+=("${program##*/bench_}"); done
else
  names=("$@")
fi
for name in "${names[@]}"; do
  echo "== bench_$name"
  "$bench/bench_$name"
done
