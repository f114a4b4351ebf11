#!/usr/bin/env bash
# Builds and runs every test: the normal build (warnings are errors) and the
# AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
build() {  # name, extra cmake args...
  local dir=build/$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNANDALG_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}
build normal
ASAN_OPTIONS=detect_leaks=1 build sanitize -DNANDALG_SANITIZE=ON -DNANDALG_BUILD_BENCH=OFF
