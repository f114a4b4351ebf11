#!/usr/bin/env bash
# The whole-chip job through the job runner, as a user runs it: four sockets
# with a few random factory bad blocks, Skip Bad Blocks, 1,000 blocks of
# generated image; Initialize .. PowerDown, the chips kept with --chips. Then
# the stand-alone verify of the four saved chips (Initialize, PowerUp,
# IDCheck, Verify, PowerDown). Prints for each the wall time and peak memory
# of the nandjob process against the memory aim (image + four chips'
# programmed data + 64 MiB), and for the job the time a real programmer would
# take (the programmer's time model, docs/simulator.md) and the data rate of both.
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

# The verify job: the whole-chip job's image, sockets and chips, verified.
cat >"$out/verify.json" <<'EOF'
{
  "scheme": 1,
  "image": { "pattern-blocks": 1000 },
  "sockets": [1, 2, 3, 4],
  "operations": ["Initialize", "PowerUp", "IDCheck", "Verify", "PowerDown"],
  "outputs": { "dumps": false, "pictures": false }
}
EOF

# run NAME JOB ARGS...: runs nandjob, keeps its wall time in $out/NAME.wall
# and its peak memory (KiB) in $out/NAME.rss.
run() {
  local name=$1
  shift
  local start end status=0
  start=$(date +%s.%N)
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f '%M' -o "$out/$name.rss" "$build/tools/nandjob" run "$@" --quiet \
      >"$out/$name.stdout" 2>"$out/$name.stderr" || status=$?
  else
    echo 0 >"$out/$name.rss"
    "$build/tools/nandjob" run "$@" --quiet >"$out/$name.stdout" 2>"$out/$name.stderr" || status=$?
  fi
  end=$(date +%s.%N)
  if [ "$status" -ne 0 ]; then
    cat "$out/$name.stdout" "$out/$name.stderr"
    echo "the $name job ended with status $status" >&2
    exit "$status"
  fi
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }' >"$out/$name.wall"
}

run job examples/whole-chip.json --out "$out/o" --chips "$out/chips"
run verify "$out/verify.json" --chips "$out/chips"

grep -E '^  (operation|Erase|BlankCheck|Program|Verify|chip check) ' "$out/job.stdout"
estimate=$(sed -n 's/^Estimated time on the programmer: \([0-9.]*\) s.*/\1/p' "$out/job.stdout")
awk -v wall="$(cat "$out/job.wall")" -v est="$estimate" -v rss="$(cat "$out/job.rss")" \
    -v vwall="$(cat "$out/verify.wall")" -v vrss="$(cat "$out/verify.rss")" 'BEGIN {
  mb = 1000 * 64 * 2112 / 1e6            # image bytes per socket
  imageMiB = mb * 1e6 / 1048576
  aim = imageMiB * 5 + 64                # image + four chips + 64 MiB
  printf "whole-chip job, 4 sockets, 1000 blocks (%.1f MB per socket)\n", mb
  printf "  nandjob wall time        %8.2f s  (%.1f MB/s of image per socket)\n", wall, mb / wall
  if (rss > 0) printf "  nandjob peak memory      %8.1f MiB (aim <= %.1f = image %.1f + chips %.1f + 64)\n", rss / 1024, aim, imageMiB, imageMiB * 4
  printf "  programmer (time model)  %8.2f s  (%.1f MB/s per socket)\n", est, mb / est
  printf "  simulation speed         %8.2f x the programmer\n", est / wall
  printf "verify of the four saved chips\n"
  printf "  nandjob wall time        %8.2f s\n", vwall
  if (vrss > 0) printf "  nandjob peak memory      %8.1f MiB (aim <= %.1f)\n", vrss / 1024, aim
}'
grep -E '^  Skt[1-4]: ' "$out/job.stdout" | sed 's/^/  bad blocks /'
