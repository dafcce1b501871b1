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
# The tests make their temporary files in a folder of their own in the build folder,
# test-tmp (their TMPDIR and TEST_TMPDIR), which is emptied before they run and again once
# they have ended, however the run ends: a test that is killed cannot remove its own.
# A setting the script cannot take ends it before anything runs, with a line that names
# the setting and the status 2.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD_DIR:-build-test}
FUZZ_SECONDS=${TARNO_FUZZ_SECONDS:-5}
END_SECONDS=${TARNO_END_SECONDS:-5} # a step's time to end on SIGTERM before it gets SIGKILL

# The settings are checked before the set-up: one the script could not take would unbound
# it or end it half-way. libFuzzer reads its time as a whole number and takes what is not
# one, or a fraction, as 0, which is no limit at all; bash's arithmetic has no fractions,
# and a fraction of a second to end in left the steps' end waiting for ever, with the
# signals ignored by then.
setting_refused() { # the setting's name, its value, what it should be
  echo "$1 is \"$2\", not $3: nothing was run"
  exit 2
}
if [[ ! $FUZZ_SECONDS =~ ^[0-9]+$ ]]; then
  setting_refused TARNO_FUZZ_SECONDS "$FUZZ_SECONDS" "a whole number of seconds (5; 0 skips the fuzz targets)"
fi
FUZZ_SECONDS=${FUZZ_SECONDS#"${FUZZ_SECONDS%%[!0]*}"} # without its leading zeros: 00 is 0
FUZZ_SECONDS=${FUZZ_SECONDS:-0}
# The time to end, a number of seconds with a fraction or without, in hundredths of a
# second (a fraction's further digits round it up), at most 10^12 s.
if [[ ! $END_SECONDS =~ ^([0-9]*)(\.([0-9]*))?$ || $END_SECONDS != *[0-9]* ]]; then
  setting_refused TARNO_END_SECONDS "$END_SECONDS" "a number of seconds (such as 5, or 0.5 for half a second)"
fi
whole=${BASH_REMATCH[1]} fraction=${BASH_REMATCH[3]}
whole=${whole#"${whole%%[!0]*}"}
if [ ${#whole} -gt 12 ]; then whole=1000000000000 fraction=; fi
hundredths=${fraction:0:2}00
END_HUNDREDTHS=$((10#${whole:-0} * 100 + 10#${hundredths:0:2}))
if [[ ${fraction:2} == *[1-9]* ]]; then END_HUNDREDTHS=$((END_HUNDREDTHS + 1)); fi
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
# The time since the machine started, in hundredths of a second, in `now`: a clock that
# the system's date does not move.
uptime_now() {
  local up _
  read -r up _ </proc/uptime
  now=$((10#${up/./}))
}
# The process groups of the sessions given that hold a process yet to end (a zombie has
# ended: its parent, or init for an orphan, has only to reap it).
live_groups() {
  local IFS=,
  { ps -o pgid=,stat= -s "$*" 2>/dev/null || true; } | awk '$2 !~ /^Z/ { print $1 }' | sort -un
}
# Ends the steps that still run, each with every process group of its session (ninja's
# jobs and the tests' X servers lead groups of their own): SIGTERM, and SIGKILL to what is
# left END_SECONDS later, until nothing is left (a process is gone once SIGKILL has reached
# it, but for one in a call to the kernel that cannot be interrupted: that is waited for a
# few seconds more). A step whose leader has ended is left alone, as its session's ID may
# be another's by now. The names of the steps ended are left in `ended`.
ended=
end_steps() {
  local pid sessions=() groups g deadline now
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
  # The leaders are no longer bash's jobs: it would write a line of its own for one that a
  # signal ends ("... Killed"), after the run's last line.
  for pid in "${sessions[@]}"; do disown "$pid" 2>/dev/null || true; done
  groups=$({ printf '%s\n' "${sessions[@]}" && live_groups "${sessions[@]}"; } | sort -un)
  for g in $groups; do kill -TERM -- "-$g" 2>/dev/null || true; done
  uptime_now
  deadline=$((now + END_HUNDREDTHS))
  while groups=$(live_groups "${sessions[@]}") && [ -n "$groups" ]; do
    uptime_now
    if ((now >= deadline)); then break; fi
    sleep 0.1
  done
  deadline=$((now + 500))
  while [ -n "$groups" ]; do
    for g in $groups; do kill -KILL -- "-$g" 2>/dev/null || true; done
    uptime_now
    if ((now >= deadline)); then break; fi
    sleep 0.1
    groups=$(live_groups "${sessions[@]}")
  done
}
# The tests' temporary folder: made, or emptied, before they run (what a run that was
# killed outright left is removed then), and emptied once they have ended or the run ends.
case $BUILD in
  /*) TESTS_TMP=$BUILD/test-tmp ;;
  *) TESTS_TMP=$PWD/$BUILD/test-tmp ;;
esac
tests_tmp_used= # whether the folder may hold what the tests made
# Removes what the folder holds, and no more: no link is followed out of it, and no other
# file system mounted in it is gone into. Its folders are first opened up to their owner:
# the tests make folders without permissions, which only root can go into as they are.
empty_tests_tmp() {
  local status=0
  if [ -L "$TESTS_TMP" ] || [ ! -d "$TESTS_TMP" ]; then return 0; fi
  find "$TESTS_TMP" -xdev -type d ! -perm -u=rwx -exec chmod u+rwx {} \; || status=$?
  find "$TESTS_TMP" -xdev -mindepth 1 -delete || status=$?
  return "$status"
}
make_tests_tmp() {
  tests_tmp_used=1
  if [ -L "$TESTS_TMP" ] || { [ -e "$TESTS_TMP" ] && [ ! -d "$TESTS_TMP" ]; }; then
    rm -f -- "$TESTS_TMP" || return
  fi
  mkdir -p -- "$TESTS_TMP" && empty_tests_tmp
}
end_tests_tmp() {
  if [ -n "$tests_tmp_used" ]; then
    empty_tests_tmp || true
    tests_tmp_used=
  fi
}
interrupted() { # signal's name, status
  trap '' INT TERM HUP # the steps' end runs to its bound
  end_steps
  end_tests_tmp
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
trap 'end_steps; end_tests_tmp 2>/dev/null' EXIT

bash tools/setup.sh || step_failed set-up $?
run_step "the configuration" configuration \
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNO_SANITIZE=ON
run_step "the build" build cmake --build "$BUILD"
make_tests_tmp || step_failed "emptying the tests' temporary folder $TESTS_TMP" 1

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
start_step "the tests" env TMPDIR="$TESTS_TMP" TEST_TMPDIR="$TESTS_TMP" \
  ctest --test-dir "$BUILD" -j "$(nproc)" --output-on-failure -LE large
wait_step "$step" || tests=$?
end_tests_tmp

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
