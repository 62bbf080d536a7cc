#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite twice: once as built for use, and
# once under AddressSanitizer and UndefinedBehaviorSanitizer, so an overrun of a fixed-size buffer
# fails the run instead of passing silently. Then the Windows build (mingw-w64) runs every portable
# test under Wine, and its zip and its installer are built and tried.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

# One style: a change that leaves a source file unformatted fails here, before anything is built.
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

bash scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs")

bash scripts/build.sh build-asan -DZAL_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs")
bash scripts/check-package.sh build

echo "== Windows: cross build, tests under Wine, the zip, the installer"
bash scripts/build-windows.sh build-windows
bash scripts/test-windows.sh build-windows
bash scripts/package-windows.sh build-windows
bash scripts/test-installer-windows.sh build-windows
