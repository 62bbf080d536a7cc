#!/usr/bin/env bash
# run-station-demo.sh [--history FILE] [--listen ADDR]: builds when needed and runs a station with
# three simulated fixtures whose units arrive every few seconds, some with faults (one never asks,
# one answers NAK to every block, one is pulled in the middle of its transfer), until it is stopped
# (q or Ctrl-C). The history goes to a file of the demo's own unless --history names one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
history="" listen=""
while (($#)); do
  case $1 in
    --history) history=$2; shift 2 ;;
    --listen) listen=$2; shift 2 ;;
    -h|--help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-station-demo.sh: unknown option $1 (--history FILE, --listen ADDR)" >&2; exit 2 ;;
  esac
done
bin=$root/build/bin
if [ ! -x "$bin/zal-station" ] || [ ! -x "$bin/zal-flash" ] || [ ! -f "$bin/samples/sample-direct.zal" ]; then
  bash "$root/scripts/build.sh" "$root/build"
else
  cmake --build "$root/build" --target zal-station zal-flash zal-samples > /dev/null
fi
demo=$(mktemp -d "${TMPDIR:-/tmp}/zal-station-demo.XXXXXX")
trap 'rm -rf "$demo"' EXIT
[ -n "$history" ] || history=$demo/history.sqlite

# Each fixture's units: T[:FAULT] = seconds after the shift's start; the list starts again after
# Repeat seconds, so the demo runs for ever.
fixture() {  # fixture N NAME UNITS
  cat > "$demo/fixture$1.ini" <<INI
[DEVICE]
Serial = DEMO000$1
RequestDelay = 0.5
LineTiming = 1
Units = $3
Repeat = 24
UnitsState = $demo/fixture$1.state
INI
  cat >> "$demo/station.ini" <<INI
[FIXTURE $1]
Name = $2
Device = sim:$demo/fixture$1.ini
Image = $bin/samples/sample-direct.zal
INI
}
{
  echo "[STATION]"
  echo "History = $history"
  echo "Station = demo"
  [ -z "$listen" ] || echo "Listen = $listen"
} > "$demo/station.ini"
fixture 1 "Left" "2, 8, 14:nak, 20"
fixture 2 "Middle" "4, 10:silent, 16, 22"
fixture 3 "Right" "3, 9:pulled@8192, 15, 21"

export ZAL_SIM_SHIFT_START=$(date +%s.%N)
echo "zal-station demo: three simulated fixtures; history $history"
[ -z "$listen" ] || echo "zal-station demo: the live page at http://$listen/"
echo "zal-station demo: q or Ctrl-C ends it"
cd "$bin"
"$bin/zal-station" --config "$demo/station.ini"
