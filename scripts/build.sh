#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures (once) and builds into DIR. Warnings are errors here,
# as in CI; a plain cmake build leaves them warnings (ZAL_WERROR).
set -euo pipefail
dir=$1; shift
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAL_WERROR=ON "$@"
elif ! grep -q '^ZAL_WERROR:' "$dir/CMakeCache.txt"; then
  # A build directory configured before the option existed.
  cmake -DZAL_WERROR=ON "$dir" > /dev/null
fi
cmake --build "$dir" -j "$(nproc)"
