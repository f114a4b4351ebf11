#!/usr/bin/env bash
# Builds the normal build (build/normal) and runs the job runner. Without
# arguments it runs the demonstration job (examples/demo.json: four sockets,
# a few factory bad blocks, Skip Bad Blocks, a generated image) with its
# outputs in out/demo. Arguments replace the default command, e.g.
#   bash scripts/run.sh schemes
#   bash scripts/run.sh run examples/faults.json --out out/faults
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNANDALG_WERROR=ON >/dev/null
cmake --build build/normal -j "$(nproc)" --target nandjob
if [ $# -gt 0 ]; then exec build/normal/tools/nandjob "$@"; fi
status=0
build/normal/tools/nandjob run examples/demo.json --out out/demo || status=$?
echo
echo "Report:     out/demo/report.json"
echo "Block maps: out/demo/skt1-blocks.svg .. skt4-blocks.svg (open them in a browser)"
echo "Chip dumps: out/demo/skt1.dump .. skt4.dump (main + spare per page)"
exit "$status"
