#!/usr/bin/env bash
# Installs the dependencies, builds every test under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them all; any sanitizer report fails the run.
# Every fuzz target is built too (clang, libFuzzer) and run for a few seconds
# (TARNO_FUZZ_SECONDS, 5 by default; 0 skips them) on its seeds: a finding fails the run.
# The fuzz targets build while the tests run, on what processor time the tests leave
# (the idle scheduling class), and run once the tests are done.
# The last line says how the run ended: what failed (the set-up, the configuration or
# the build; the tests, the fuzz targets or both), or the signal that interrupted it
# (SIGINT, as Ctrl-C sends it, SIGTERM or SIGHUP, unless the caller ignored it), with the
# status 128 + its number (130, 143, 129), also when that line can no longer be written
# (a terminal that hung up).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build-test}
FUZZ_SECONDS=${TARNO_FUZZ_SECONDS:-5}
END_SECONDS=${TARNO_END_SECONDS:-5} # a step's time to end on SIGTERM before it gets SIGKILL
FUZZ_LOG="$BUILD/fuzz.log"
fuzz=(env FUZZ_OUT="$BUILD/fuzz" FUZZ_JOBS="$(nproc)" "FUZZ_OPT=-O1 -gline-tables-only" bash fuzz/build.sh all)

# The set-up runs first, in the foreground, on the caller's terminal, where sudo can ask for
# a password: a Ctrl-C or a hang-up reaches it as it reaches the script, and a signal to the
# script alone is taken once the set-up has ended (bash holds a trap while a command in the
# foreground runs), so that an install is never cut off half-way.
# Every other step (the configuration, the build, the tests and the fuzz steps) runs in
# the background, the leader of a session (and process group) of its own, which a
# terminal's Ctrl-C does not reach, while the script waits for it: `wait` returns for a
# trapped signal, where a command in the foreground would hold the trap until it ended. A
# step is ended by its group, never by a PID: the PID of a step bash has reaped may belong
# to another process.
declare -A steps=() # leader's PID (its group's ID) -> the step's name, while it runs
order=()            # the leaders' PIDs as the steps started
step=
start_step() { # name, command...: its output goes where the call's goes
  local name=$1
  shift
  setsid "$@" &
  step=$!
  steps[$step]=$name
  order+=("$step")
}
# Waits for a step to end; the status is its own.
wait_step() {
  local status=0
  wait "$1" || status=$?
  unset "steps[$1]"
  return "$status"
}
# A step that failed ends the run with its status, the last line saying which it was.
step_failed() { # the last line's word for the step, its status
  echo "$1: failed (its output is above)"
  exit "$2"
}
# Runs a step to its end.
run_step() { # name, the last line's word for it, command...
  local status=0
  start_step "$1" "${@:3}"
  wait_step "$step" || status=$?
  if [ "$status" != 0 ]; then step_failed "$2" "$status"; fi
}
step_running() { # whether bash has not yet seen the step's leader end
  local pid
  for pid in $(jobs -pr); do
    if [ "$pid" = "$1" ]; then return 0; fi
  done
  return 1
}
# The process groups of the sessions given that hold a process yet to end (a zombie has
# ended: its parent, or init for an orphan, has only to reap it).
live_groups() {
  local IFS=,
  { ps -o pgid=,stat= -s "$*" 2>/dev/null || true; } | awk '$2 !~ /^Z/ { print $1 }' | sort -un
}
# Ends the steps that still run, each with every process group of its session (ninja's
# jobs and the tests' X servers lead groups of their own): SIGTERM, and SIGKILL to what is
# left END_SECONDS later. A step whose leader has ended is left alone, as its session's ID
# may be another's by now. The names of the steps ended are left in `ended`.
ended=
end_steps() {
  local pid sessions=() groups g start
  ended=
  for pid in "${order[@]}"; do
    if [ -z "${steps[$pid]:-}" ]; then continue; fi
    if step_running "$pid"; then
      sessions+=("$pid")
      ended+="${ended:+ and }${steps[$pid]}"
    fi
    unset "steps[$pid]"
  done
  if [ ${#sessions[@]} = 0 ]; then return 0; fi
  groups=$({ printf '%s\n' "${sessions[@]}" && live_groups "${sessions[@]}"; } | sort -un)
  for g in $groups; do kill -TERM -- "-$g" 2>/dev/null || true; done
  start=$SECONDS
  while groups=$(live_groups "${sessions[@]}") && [ -n "$groups" ]; do
    if ((SECONDS - start > END_SECONDS)); then break; fi
    sleep 0.1
  done
  for g in $groups; do kill -KILL -- "-$g" 2>/dev/null || true; done
}
interrupted() { # signal's name, status
  trap '' INT TERM HUP # the steps' end runs to its bound
  end_steps
  # The line is written by a child: a write that fails (EIO from a terminal that hung up,
  # or SIGPIPE from a reader that has gone) leaves the status the signal's.
  (echo "interrupted by SIG$1${ended:+ (ended $ended)}") 2>/dev/null || true
  exit "$2"
}
# A signal the caller ignored stays ignored: bash does not trap a signal that a
# non-interactive shell started with ignored (nohup, or a background job's SIGINT).
trap 'interrupted INT 130' INT
trap 'interrupted TERM 143' TERM
trap 'interrupted HUP 129' HUP
trap end_steps EXIT

bash tools/setup.sh || step_failed set-up $?
run_step "the configuration" configuration \
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNO_SANITIZE=ON
run_step "the build" build cmake --build "$BUILD"

fuzz_build=
if [ "$FUZZ_SECONDS" != 0 ]; then
  echo "fuzz: building every target beside the tests (log: $FUZZ_LOG)"
  idle=(chrt --idle 0)
  "${idle[@]}" true 2>/dev/null || idle=(nice -n 19)
  start_step "the fuzz build" "${idle[@]}" "${fuzz[@]}" >"$FUZZ_LOG" 2>&1
  fuzz_build=$step
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
tests=0
start_step "the tests" ctest --test-dir "$BUILD" -j "$(nproc)" --output-on-failure -LE large
wait_step "$step" || tests=$?

fuzz_failed= # the fuzz step that failed
if [ -n "$fuzz_build" ]; then
  if ! wait_step "$fuzz_build"; then
    fuzz_failed=build
  else
    echo "fuzz: running every target for $FUZZ_SECONDS s"
    start_step "the fuzz run" "${fuzz[@]}" run "$FUZZ_SECONDS" >>"$FUZZ_LOG" 2>&1
    if ! wait_step "$step"; then
      fuzz_failed=run
    else
      # Both steps say what they built: each target once.
      grep -E "^(built|fuzzing) |^stat::number_of_executed_units" "$FUZZ_LOG" | awk '!/^built/ || !seen[$0]++'
    fi
  fi
fi
if [ -n "$fuzz_failed" ]; then
  tail -n 60 "$FUZZ_LOG"
  if [ "$tests" != 0 ]; then
    echo "tests and fuzz $fuzz_failed: both failed (ctest's report is above the fuzz log's tail; whole log: $FUZZ_LOG)"
  else
    echo "fuzz: failed (whole log: $FUZZ_LOG)"
  fi
  exit 1
fi
if [ "$tests" != 0 ]; then echo "tests: ctest failed (its report is above the fuzz lines)"; fi
exit "$tests"
