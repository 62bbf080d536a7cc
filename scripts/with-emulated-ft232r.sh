#!/usr/bin/env bash
# with-emulated-ft232r.sh [--scenario FILE] -- COMMAND...
# Runs COMMAND with one emulated FT232R attached: the real libftdi1 and libusb see a USB device
# that umockdev presents, answered by a model of the chip with the simulated target behind its TX
# line. The scenario file takes the simulated device's keys where they apply (Pins, Serial,
# RequestDelay, Request, NakBlock, Banner, Silent, Type, Count) and Chip, Location, Unplug,
# Replug, Stall, Eeprom, TxStuck, PortDisable, PinsAtReset, SerialString, Stale, Other (see
# tests/emu/chip/emu_scenario.h).
# With ZAL_EMU_RECORD=FILE, what the chip put on its TX line is written as JSON lines
# {"baud": N, "break": true|false, "hex": "..."} and, last, the EEPROM as {"eeprom": "..."}.
# Example, from build/bin (where the message files are):
#   ../../scripts/with-emulated-ft232r.sh -- ./zal-flash --device ftdi samples/sample-segmented.chy
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=${ZAL_EMU_HOST:-}
if [ -z "$host" ]; then
  for candidate in "$root/build/bin/zal-emu-ft232r" "$PWD/zal-emu-ft232r"; do
    if [ -x "$candidate" ]; then host=$candidate; break; fi
  done
fi
if [ -z "$host" ]; then
  echo "with-emulated-ft232r.sh: zal-emu-ft232r not built (needs umockdev and libumockdev-dev:" \
       "bash scripts/install-deps.sh && bash scripts/build.sh build)" >&2
  exit 2
fi
args=()
while (($#)) && [ "$1" != "--" ]; do
  case $1 in
    --scenario) args+=(--scenario "$2"); shift 2 ;;
    *) echo "usage: with-emulated-ft232r.sh [--scenario FILE] -- COMMAND..." >&2; exit 2 ;;
  esac
done
if [ "${1:-}" != "--" ] || [ $# -lt 2 ]; then
  echo "usage: with-emulated-ft232r.sh [--scenario FILE] -- COMMAND..." >&2
  exit 2
fi
exec "$host" "${args[@]}" "$@"
