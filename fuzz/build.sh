#!/usr/bin/env bash
# Builds the fuzz harness with clang 14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (or the folder given).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-fuzz}
cmake -S fuzz -B "$out" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 >/dev/null
cmake --build "$out" -j "${JOBS:-4}"
