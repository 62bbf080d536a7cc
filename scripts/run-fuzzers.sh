#!/usr/bin/env bash
# Runs each fuzz target for SECONDS (default 600) with AddressSanitizer and UBSan, starting from
# its committed corpus under fuzz/corpus/. A crash stops the run and leaves its input in
# fuzz/findings/; once fixed, copy that input into the target's corpus as a regression case (the
# test suite replays every corpus file).
#   bash scripts/run-fuzzers.sh [SECONDS] [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends clang libclang-rt-dev
fi
seconds=${1:-600}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(ini_fuzz image_info_fuzz sim_decoders_fuzz)
if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAL_BUILD_FUZZERS=ON \
    -DZAL_BUILD_WINDOW=OFF -DZAL_BUILD_TESTS=OFF
fi
cmake --build build-fuzz --target "${targets[@]}"
mkdir -p fuzz/findings
for target in "${targets[@]}"; do
  echo "== $target for $seconds s"
  work=$(mktemp -d)
  cp -r "fuzz/corpus/$target/." "$work/" 2>/dev/null || true
  ASAN_OPTIONS=detect_leaks=1 "build-fuzz/bin/$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -artifact_prefix="fuzz/findings/$target-" -print_final_stats=1 "$work"
  rm -rf "$work"
done
