#!/usr/bin/env bash
# Sets up, builds and runs kivo with the arguments given.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
"$top/tools/build.sh" release >/dev/null
exec "$top/build/release/kivo" "$@"
