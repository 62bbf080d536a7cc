#!/usr/bin/env bash
# Installs what is needed, builds, and upgrades the sample image into the simulated device from
# the terminal. Pass other zal-flash arguments to run something else, e.g. --info FILE.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh build
echo "Built: $(ls build/bin | tr '\n' ' ')"
