#!/usr/bin/env bash
# build-windows.sh [DIR] [cmake options...]: cross-compiles everything, the Win32 window included,
# for 64-bit Windows with mingw-w64 into DIR (build-windows by default); the programs and their
# files land in DIR/bin as on Linux. Build-time tools and the tests run under Wine. Warnings are errors here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-windows}
shift || true
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAL_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows/mingw-w64-x86_64.cmake" "$@"
fi
# The sample generator runs under Wine during the build, in a prefix of the build's own. The prefix
# is made and its server started here, with no output to inherit: a wineserver started by a build
# step would hold that step's output open after it ended.
source "$root/scripts/wine-env.sh" "$dir"
wine64 wineboot --init </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineserver -p </dev/null >/dev/null 2>&1 || true  # kept running between the build's steps
cmake --build "$dir" -j "$(nproc)"
