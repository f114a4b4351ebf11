#!/usr/bin/env bash
# Builds the normal build (build/normal) and runs the job runner, by default
# `nandjob load`: load the signed module, check its records and signature,
# run the hand-shake and unload. Arguments replace the default command.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNANDALG_WERROR=ON >/dev/null
cmake --build build/normal -j "$(nproc)"
if [ $# -eq 0 ]; then set -- load; fi
exec build/normal/tools/nandjob "$@"
