#!/usr/bin/env bash
# test-windows.sh [DIR] [ctest options...]: runs the Windows build's tests (build-windows by
# default) under Wine.
# - A wineserver started by the first test would keep ctest's output pipe open and have the whole
#   run charged to that test, so one is started here first, with the services a Wine prefix starts
#   on its first program, and stopped at the end.
# - The COM-port tests get two COM ports joined back to back: a socat pseudo-terminal pair, its
#   ends made COM5 and COM7 of the prefix.
# - The window's tests draw real windows: Wine gets an X server of its own (Xvfb), started first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-windows}
shift || true
dir=$(cd "$dir" && pwd)
source "$root/scripts/wine-env.sh" "$dir"

pair=$dir/com-pair
socat_pid=
xvfb_pid=
cleanup() {
    # wineserver first: it would complain when its ports' pseudo-terminals hung up under it.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    [[ -n $socat_pid ]] && kill "$socat_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the descriptor given.
rm -f "$dir/xvfb.display"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$dir/xvfb.display" </dev/null >"$dir/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $dir/xvfb.display ]] && break; sleep 0.1; done
[[ -s $dir/xvfb.display ]] || { cat "$dir/xvfb.log" >&2; echo "test-windows.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$dir/xvfb.display")

mkdir -p "$pair"
rm -f "$pair/a" "$pair/b"
socat "pty,raw,echo=0,link=$pair/a" "pty,raw,echo=0,link=$pair/b" </dev/null >/dev/null 2>&1 &
socat_pid=$!
for _ in $(seq 50); do [[ -e $pair/a && -e $pair/b ]] && break; sleep 0.1; done
[[ -e $pair/a && -e $pair/b ]] || { echo "test-windows.sh: socat made no pseudo-terminal pair" >&2; exit 1; }
# Wine's mount manager names the ports of HKLM\Software\Wine\Ports when the prefix starts: set
# them, then start the prefix anew, so the ports are listed as well as opened.
wineserver -p </dev/null >/dev/null 2>&1
for port in COM5:a COM7:b; do
    wine64 reg add 'HKLM\Software\Wine\Ports' /v "${port%%:*}" /t REG_SZ /d "$pair/${port#*:}" /f \
        </dev/null >/dev/null 2>&1
done
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
wine64 "$dir/bin/zal-flash.exe" --version </dev/null >/dev/null 2>&1
export ZAL_TEST_COM_PAIR=COM5,COM7

cd "$dir"
# Now and then (about one test program start in a thousand here) a Windows process under Wine ends
# at once without a word, before main: failed tests get one more run, which a real fault fails too.
if ! ctest --output-on-failure -j "$(nproc)" "$@"; then
    echo "== the failed tests once more"
    ctest --output-on-failure --rerun-failed
fi
