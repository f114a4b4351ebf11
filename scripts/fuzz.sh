#!/usr/bin/env bash
# Builds the fuzz harnesses of fuzz/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build/fuzz) and runs each for a fixed time
# on its corpus: the seeds checked in under fuzz/corpus/, the examples' job
# files, the seeds fuzz_seeds writes, and what earlier runs kept in
# build/fuzz/corpus/. Any finding (crash, leak, undefined behaviour,
# timeout, out of memory) fails the run; its input is kept in
# build/fuzz/findings/<harness>/.
#
#   bash scripts/fuzz.sh                        # 30 s per harness, all at once
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh       # the longer run
#   FUZZ_HARNESSES="scheme" bash scripts/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh clang-14 libclang-rt-14-dev
seconds=${FUZZ_SECONDS:-30}
harnesses=${FUZZ_HARNESSES:-"jobfile chipstate module scheme"}
dir=build/fuzz

echo "=== fuzz build ==="
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DNANDALG_FUZZ=ON -DNANDALG_BUILD_TESTS=OFF -DNANDALG_BUILD_BENCH=OFF >/dev/null
targets=(fuzz_seeds)
for h in $harnesses; do targets+=("fuzz_$h"); done
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

seeds=$dir/seeds
rm -rf "$seeds"
"$dir/fuzz/fuzz_seeds" "$seeds"
mkdir -p "$seeds/jobfile"
cp examples/*.json "$seeds/jobfile/"

max_len() {
  case $1 in
    jobfile) echo 65536 ;;
    chipstate) echo 20000 ;;
    module) echo 16384 ;;
    scheme) echo 65536 ;;
  esac
}

rm -rf "$dir/findings"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for h in $harnesses; do
  mkdir -p "$dir/corpus/$h" "$dir/findings/$h"
  dirs=("$dir/corpus/$h")
  [ -d "fuzz/corpus/$h" ] && dirs+=("fuzz/corpus/$h")
  [ -d "$seeds/$h" ] && dirs+=("$seeds/$h")
  echo "=== fuzz_$h: $seconds s ==="
  "$dir/fuzz/fuzz_$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$h")" \
    -artifact_prefix="$dir/findings/$h/" -print_final_stats=1 "${dirs[@]}" >"$dir/findings/$h.log" 2>&1 &
  pids+=($!)
done

failed=0
set -- $harnesses
for pid in "${pids[@]}"; do
  h=$1
  shift
  if wait "$pid"; then
    echo "fuzz_$h: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$dir/findings/$h.log" | tail -1)"
  else
    failed=1
    echo "fuzz_$h: FINDING (log $dir/findings/$h.log, input in $dir/findings/$h/)" >&2
    grep -E -A30 'ERROR|runtime error|Finding|==[0-9]+==|^(chip state|module|job file)' "$dir/findings/$h.log" | head -60 >&2
  fi
done
if [ $failed -ne 0 ]; then
  echo "fuzz: findings in fuzz/ harnesses" >&2
  exit 1
fi
echo "fuzz: no findings"
