#!/usr/bin/env bash
# test-windows.sh [DIR] [ctest options...]: runs the Windows build's tests (build-windows by
# default) under Wine. A wineserver started by the first test would keep ctest's output pipe open
# and have the whole run charged to that test, so one is started here first, with the services a
# Wine prefix starts on its first program, and stopped at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-windows}
shift || true
source "$root/scripts/wine-env.sh" "$dir"
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine64 "$dir/bin/zal-flash.exe" --version </dev/null >/dev/null 2>&1
cd "$dir"
ctest --output-on-failure -j "$(nproc)" "$@"
