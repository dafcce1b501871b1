#!/usr/bin/env bash
# Installs the dependencies, builds every test under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them all; any sanitizer report fails the run.
# Every fuzz target is built too (clang, libFuzzer) and run for a few seconds
# (TARNO_FUZZ_SECONDS, 5 by default; 0 skips them) on its seeds: a finding fails the run.
# The fuzz targets build while the tests run, on what processor time the tests leave
# (the idle scheduling class), and run once the tests are done.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
BUILD=${BUILD_DIR:-build-test}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNO_SANITIZE=ON
cmake --build "$BUILD"

FUZZ_SECONDS=${TARNO_FUZZ_SECONDS:-5}
FUZZ_LOG="$BUILD/fuzz.log"
fuzz=(env FUZZ_OUT="$BUILD/fuzz" FUZZ_JOBS="$(nproc)" "FUZZ_OPT=-O1 -gline-tables-only" bash fuzz/build.sh all)
fuzz_failed() {
  tail -n 60 "$FUZZ_LOG"
  echo "fuzz: failed (whole log: $FUZZ_LOG)"
}
# Ends the background fuzz build (cmake, ninja and the compilers under it) with this script,
# whichever way the script ends.
end_tree() {
  local c
  for c in $(pgrep -P "$1"); do end_tree "$c"; done
  kill "$1" 2>/dev/null || true
}
fuzz_build=
if [ "$FUZZ_SECONDS" != 0 ]; then
  echo "fuzz: building every target beside the tests (log: $FUZZ_LOG)"
  idle=(chrt --idle 0)
  "${idle[@]}" true 2>/dev/null || idle=(nice -n 19)
  "${idle[@]}" "${fuzz[@]}" >"$FUZZ_LOG" 2>&1 &
  fuzz_build=$!
  trap 'end_tree "$fuzz_build"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
tests=0
ctest --test-dir "$BUILD" -j "$(nproc)" --output-on-failure -LE large || tests=$?

if [ -n "$fuzz_build" ]; then
  if ! wait "$fuzz_build"; then
    fuzz_failed
    exit 1
  fi
  trap - EXIT INT TERM HUP
  echo "fuzz: running every target for $FUZZ_SECONDS s"
  if ! "${fuzz[@]}" run "$FUZZ_SECONDS" >>"$FUZZ_LOG" 2>&1; then
    fuzz_failed
    exit 1
  fi
  # Both steps say what they built: each target once.
  grep -E "^(built|fuzzing) |^stat::number_of_executed_units" "$FUZZ_LOG" | awk '!/^built/ || !seen[$0]++'
fi
if [ "$tests" != 0 ]; then echo "tests: ctest failed (its report is above the fuzz lines)"; fi
exit "$tests"
