#!/usr/bin/env bash
# Installs the dependencies, builds every test under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them all; any sanitizer report fails the run.
# Every fuzz target is built too (clang, libFuzzer) and run for a few seconds
# (TARNO_FUZZ_SECONDS, 5 by default; 0 skips them) on its seeds: a finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
BUILD=${BUILD_DIR:-build-test}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNO_SANITIZE=ON
cmake --build "$BUILD"

FUZZ_SECONDS=${TARNO_FUZZ_SECONDS:-5}
if [ "$FUZZ_SECONDS" != 0 ]; then
  echo "fuzz: building every target and running each for $FUZZ_SECONDS s (log: $BUILD/fuzz.log)"
  if ! FUZZ_OUT="$BUILD/fuzz" FUZZ_JOBS="$(nproc)" FUZZ_OPT="-O1 -gline-tables-only" bash fuzz/build.sh all run "$FUZZ_SECONDS" >"$BUILD/fuzz.log" 2>&1; then
    tail -n 60 "$BUILD/fuzz.log"
    echo "fuzz: failed (whole log: $BUILD/fuzz.log)"
    exit 1
  fi
  grep -E "^(built|fuzzing) |^stat::number_of_executed_units" "$BUILD/fuzz.log"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD" -j "$(nproc)" --output-on-failure -LE large
