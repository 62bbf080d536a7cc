#!/usr/bin/env bash
# Installs what is needed, builds, and upgrades the sample images into the simulated device from
# the terminal: a direct image by XMODEM, then a segmented image as bus frames.
# With arguments, runs zal-flash with them instead (e.g. --info samples/sample-segmented.chy).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh build
# The message files are read from the current directory, as the window reads them.
cd build/bin
if (($#)); then
  exec ./zal-flash "$@"
fi
echo "== zal-flash --device sim samples/sample-direct.zal"
./zal-flash --device sim samples/sample-direct.zal
echo
echo "== zal-flash --device sim samples/sample-segmented.chy"
./zal-flash --device sim samples/sample-segmented.chy
