#!/usr/bin/env bash
# Builds and runs every test: the normal build (warnings are errors), the
# AddressSanitizer + UndefinedBehaviorSanitizer build, and the build for the
# original target (32-bit big-endian PowerPC) run under qemu-user.
# NANDALG_TEST_BUILDS picks a subset, e.g. NANDALG_TEST_BUILDS="normal ppc".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh g++-powerpc-linux-gnu qemu-user googletest chromium
jobs=$(nproc)
builds=${NANDALG_TEST_BUILDS:-"normal sanitize ppc"}
build() {  # name, ctest args, -- cmake args...
  local name=$1 ctest_args=$2; shift 2
  local dir=build/$name
  echo "=== $name build ==="
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNANDALG_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  # shellcheck disable=SC2086
  (cd "$dir" && ctest --output-on-failure -j "$jobs" $ctest_args)
}
for b in $builds; do
  case $b in
    normal) build normal "" ;;
    sanitize) ASAN_OPTIONS=detect_leaks=1 build sanitize "" -DNANDALG_SANITIZE=ON -DNANDALG_BUILD_BENCH=OFF ;;
    ppc) build ppc "-E WholeChip|Slow" -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc-linux-gnu.cmake \
           -DNANDALG_WITH_LOADER=OFF -DNANDALG_BUILD_BENCH=OFF ;;
    *) echo "unknown build $b" >&2; exit 2 ;;
  esac
done
