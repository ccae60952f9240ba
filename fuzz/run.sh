#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
# Usage: fuzz/run.sh [seconds per target]   (or FUZZ_SECONDS; default 20)
# Fails when a target finds a crash, a sanitizer report, a leak or a hang;
# the input is left in build/fuzz/findings/ (keep it in
# tests/fixtures/dropfiles/fuzz/ as a regression once fixed).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-20}}
build="$top/build/fuzz"
fixtures="$top/tests/fixtures/dropfiles"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz/run.sh needs clang++ with libFuzzer (Debian: clang libclang-rt-14-dev)" >&2
  exit 1
fi

cmake -S "$top" -B "$build" -DKELVARO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target text_drop_files_fuzz door_config_fuzz pcboard_fuzz >/dev/null

# Seed corpora: each target writes its own from the drop-file kinds and the
# fixtures (KELVARO_FUZZ_SEEDS); the fuzzers add to them in the build tree.
corpus="$build/corpus"
mkdir -p "$build/findings"
for target in text_drop_files door_config pcboard; do
  KELVARO_FUZZ_SEEDS="$corpus/$target" "$build/fuzz/${target}_fuzz"
done

# Earlier findings run first, as plain inputs.
regressions=()
if [ -d "$fixtures/fuzz" ] && [ -n "$(ls -A "$fixtures/fuzz")" ]; then
  regressions=("$fixtures/fuzz"/*)
fi

status=0
for target in text_drop_files door_config pcboard; do
  echo "== fuzzing $target for ${seconds}s"
  binary="$build/fuzz/${target}_fuzz"
  if [ ${#regressions[@]} -gt 0 ]; then
    "$binary" -runs=1 "${regressions[@]}" >"$build/$target-regressions.log" 2>&1 || {
      echo "!! $target fails on a kept finding; see $build/$target-regressions.log" >&2
      status=1
      continue
    }
  fi
  if ! "$binary" -max_total_time="$seconds" -timeout=10 -max_len=8192 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target-" "$corpus/$target" >"$build/$target.log" 2>&1; then
    echo "!! $target found a problem; see $build/$target.log and $build/findings/" >&2
    tail -n 30 "$build/$target.log" >&2
    status=1
  else
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$build/$target.log" || true
  fi
done
exit $status
