#!/usr/bin/env bash
# The whole-chip job through the job runner, as a user runs it: four sockets
# with a few random factory bad blocks, Skip Bad Blocks, 1,000 blocks of
# generated image; Initialize .. PowerDown. Prints the wall time and peak
# memory of the nandjob process, the time a real programmer would take (the
# programmer's time model, docs/simulator.md) and the data rate of both.
#   bash bench/tool_whole_chip.sh [BUILD_DIR]     (default build/normal)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/normal}
if [ ! -x "$build/tools/nandjob" ]; then
  bash scripts/deps.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j "$(nproc)" --target nandjob
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
start=$(date +%s.%N)
status=0
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f '%M' -o "$out/rss" "$build/tools/nandjob" run examples/whole-chip.json --quiet \
    --out "$out/o" >"$out/stdout" 2>"$out/stderr" || status=$?
else
  "$build/tools/nandjob" run examples/whole-chip.json --quiet --out "$out/o" >"$out/stdout" 2>"$out/stderr" || status=$?
fi
end=$(date +%s.%N)
if [ "$status" -ne 0 ]; then
  cat "$out/stdout" "$out/stderr"
  echo "the whole-chip job ended with status $status" >&2
  exit "$status"
fi
grep -E '^  (operation|Erase|BlankCheck|Program|Verify) ' "$out/stdout"
estimate=$(sed -n 's/^Estimated time on the programmer: \([0-9.]*\) s.*/\1/p' "$out/stdout")
awk -v s="$start" -v e="$end" -v est="$estimate" -v rss="$(cat "$out/rss" 2>/dev/null || echo 0)" 'BEGIN {
  wall = e - s
  mb = 1000 * 64 * 2112 / 1e6            # image bytes per socket
  printf "whole-chip job, 4 sockets, 1000 blocks (%.1f MB per socket)\n", mb
  printf "  nandjob wall time        %8.2f s  (%.1f MB/s of image per socket)\n", wall, mb / wall
  if (rss > 0) printf "  nandjob peak memory      %8.1f MiB\n", rss / 1024
  printf "  programmer (time model)  %8.2f s  (%.1f MB/s per socket)\n", est, mb / est
  printf "  simulation speed         %8.2f x the programmer\n", est / wall
}'
grep -E '^  Skt[1-4]: ' "$out/stdout" | sed 's/^/  bad blocks /'
