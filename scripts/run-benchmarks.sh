#!/usr/bin/env bash
# Speed, CPU and memory against their targets. Takes a few minutes; run it on an otherwise idle
# machine. Each line prints the figure and the target beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh build
cd build/bin
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "== Upgrades of 256 KiB with real line timing"
status=0
for variant in direct boot bus; do ./zal-bench-upgrade "$variant" 256 || status=1; done

echo "== Idle window, 10 s (offscreen)"
line=$(QT_QPA_PLATFORM=offscreen ./zal-bench-process 10 -- ./zal-upgrade)
echo "  $line"
echo "$line" | awk '{ gsub(/\(/, "", $6); v = $6 + 0; printf "  idle CPU %.2f %% of one core   target <= 1 %%   %s\n", v, (v <= 1 ? "met" : "MISSED") }'

echo "== zal-flash during a 16 MiB upgrade (simulated device, fast clock)"
./zal-bench-image "$tmp/big.zal" 16
line=$(ZAL_SIM_CLOCK_SCALE=50 ./zal-bench-process 0 -- ./zal-flash --device sim "$tmp/big.zal" 2>/dev/null | tail -n 1)
echo "  $line"
echo "$line" | awk '{ for (i = 1; i <= NF; ++i) if ($i == "resident") v = $(i + 1) + 0;
                       printf "  peak resident %.1f MiB   target <= 96 MiB   %s\n", v, (v <= 96 ? "met" : "MISSED") }'
echo "== zal-station: 8 simulated fixtures at real line timing, 20 units each; 8 fixtures waiting"
./zal-bench-station . 20 10 || status=1
echo "== The live page: a tile's change after its event (8 fixtures busy, 2 browsers, 1 stalled)"
/usr/bin/python3 -W ignore "$root/bench/bench_page_latency.py" ./zal-page-demo || status=1
exit $status
