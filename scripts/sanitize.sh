#!/usr/bin/env bash
# The native suite once more under ASan+UBSan, then a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLFERN_SANITIZE=ON -DQUILLFERN_GUI=OFF -DQUILLFERN_BENCH=OFF -DQUILLFERN_FUZZ=ON
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
