#!/usr/bin/env bash
# The test command (tools/test.sh) says how it ended, run on stubs: each case runs a copy
# of the script in a folder of its own beside a tools/setup.sh and a fuzz/build.sh that
# only do what the case asks, with cmake and ctest stubs first on the PATH. A stub that
# waits runs until it gets SIGTERM (it notes that) or this driver's hold pipe closes, so
# that whatever the script leaves running ends with the driver.
#
# Checked: what the last line says and the status, when the tests, the fuzz build or the
# fuzz run pass or fail; a Ctrl-C (SIGINT to the script's process group, as a terminal
# sends it) or a SIGTERM or SIGHUP to the script alone while the steps run ends them (the
# tests' programs and every process of the fuzz build's group, one that is not its child
# too) before the script ends, with 128 + the signal's number; a signal the script
# started with ignored stays ignored.
#   bash TestCommandEnds.sh <source tree>
set -euo pipefail
src=$(cd "$1" && pwd)
LIMIT=30 # seconds: every wait for the stubs or the script gives up there

work=$(mktemp -d)
mkfifo "$work/hold"
exec 9<>"$work/hold" 8<"$work/hold" # 9 is the only writer: the stubs read 8 to its end
cleanup() {
  exec 9>&-
  rm -rf "$work"
}
trap cleanup EXIT
set -m # each run of the script leads a process group of its own, as a terminal's foreground job does

# A case's folder: the script's copy and the stubs, which read what to do from do-ctest,
# do-build and do-run (pass, fail or wait) and note in marks/ what started and ended.
make_case() {
  local dir=$1
  mkdir -p "$dir/tree/tools" "$dir/tree/fuzz" "$dir/tree/build-test" "$dir/bin" "$dir/marks"
  cp "$src/tools/test.sh" "$dir/tree/tools/test.sh"
  printf '#!/bin/sh\nexit 0\n' >"$dir/tree/tools/setup.sh"
  printf '#!/bin/sh\nexit 0\n' >"$dir/bin/cmake"
  cat >"$dir/waiter" <<EOF
#!/usr/bin/env bash
trap ': >"$dir/marks/ended-\$1"; exit 143' TERM
: >"$dir/marks/started-\$1"
read -r _ <&8 || true
EOF
  cat >"$dir/bin/ctest" <<EOF
#!/usr/bin/env bash
case \$(<"$dir/do-ctest") in
  pass) echo "100% tests passed, 0 tests failed out of 2"; exit 0 ;;
  fail) echo "50% tests passed, 1 tests failed out of 2"; exit 8 ;;
esac
trap 'exit 8' INT # as ctest ends on SIGINT
bash "$dir/waiter" test-program &
wait \$!
EOF
  cat >"$dir/tree/fuzz/build.sh" <<EOF
#!/usr/bin/env bash
step=build
if [ "\${2:-}" = run ]; then step=run; fi
case \$(<"$dir/do-\$step") in
  pass)
    echo "built fuzz_a"
    if [ \$step = run ]; then printf 'fuzzing fuzz_a\nstat::number_of_executed_units: 10\n'; fi
    exit 0 ;;
  fail) echo "stub: the fuzz \$step failed"; exit 1 ;;
esac
# A process of the build's group that is not its child (its parent has ended).
if [ \$step = build ]; then (bash "$dir/waiter" fuzz-orphan &); fi
exec bash "$dir/waiter" fuzz-\$step
EOF
  chmod +x "$dir/bin/cmake" "$dir/bin/ctest"
}

# Waits for a file, within the limit.
wait_file() {
  local start=$SECONDS
  while [ ! -e "$1" ]; do
    if ((SECONDS - start > LIMIT)); then return 1; fi
    sleep 0.05
  done
}
# Whether bash has not yet seen the background job $1 end.
job_running() {
  local pid
  jobs -pr >"$work/jobs"
  while read -r pid; do
    if [ "$pid" = "$1" ]; then return 0; fi
  done <"$work/jobs"
  return 1
}
# Waits for the background job $1 to end, within the limit; its status goes to `status`.
# One still running there is killed with its process group and fails the wait.
wait_job() {
  local start=$SECONDS
  while job_running "$1"; do
    if ((SECONDS - start > LIMIT)); then
      kill -KILL -- "-$1" 2>/dev/null || true
      wait "$1" || true
      return 1
    fi
    sleep 0.05
  done
  status=0
  wait "$1" || status=$?
}

# name | ctest | fuzz build (skip: TARNO_FUZZ_SECONDS=0) | fuzz run | the signal the script starts with ignored |
# signals sent once what waits has started (SIG:group or SIG:script, in turn) |
# status | last line (an extended regex) | stubs that must have been ended
cases=(
  "all pass|pass|pass|pass|||0|^stat::number_of_executed_units: 10$|"
  "the tests fail|fail|pass|pass|||8|^tests: ctest failed \(its report is above the fuzz lines\)$|"
  "the fuzz build fails|pass|fail||||1|^fuzz: failed \(whole log: build-test/fuzz.log\)$|"
  "the tests and the fuzz build fail|fail|fail||||1|tests.*fuzz build.*failed|"
  "the tests and the fuzz run fail|fail|pass|fail|||1|tests.*fuzz run.*failed|"
  "Ctrl-C while the tests run|wait|wait|||INT:group|130|^interrupted by SIGINT \(ended the fuzz build and the tests\)$|test-program fuzz-build fuzz-orphan"
  "SIGTERM to the script while the tests run|wait|wait|||TERM:script|143|^interrupted by SIGTERM \(ended the fuzz build and the tests\)$|test-program fuzz-build fuzz-orphan"
  "SIGHUP to the script while the tests run|wait|wait|||HUP:script|129|^interrupted by SIGHUP \(ended the fuzz build and the tests\)$|test-program fuzz-build fuzz-orphan"
  "SIGTERM to the script, the fuzz targets skipped|wait|skip|||TERM:script|143|^interrupted by SIGTERM \(ended the tests\)$|test-program"
  "Ctrl-C while the fuzz targets run|pass|pass|wait||INT:group|130|^interrupted by SIGINT \(ended the fuzz run\)$|fuzz-run"
  "SIGHUP ignored from the start (nohup)|wait|wait||HUP|HUP:script TERM:script|143|^interrupted by SIGTERM|test-program fuzz-build fuzz-orphan"
  "SIGINT ignored from the start (a background job)|wait|wait||INT|INT:group TERM:script|143|^interrupted by SIGTERM|test-program fuzz-build fuzz-orphan"
)

failures=0
fail() {
  echo "FAILED: $name: $*"
  failures=$((failures + 1))
}
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r name do_ctest do_build do_run ignore send want_status want_last want_ended <<<"$row"
  n=$((n + 1))
  before=$failures
  dir=$work/$n
  make_case "$dir"
  echo "$do_ctest" >"$dir/do-ctest"
  echo "$do_build" >"$dir/do-build"
  echo "$do_run" >"$dir/do-run"
  seconds=5
  if [ "$do_build" = skip ]; then seconds=0; fi
  # The script starts with the three signals' default actions (this driver may have been
  # started with SIGINT ignored, as a background job is), but for the one the case ignores.
  dispositions=(--default-signal=INT,TERM,HUP)
  if [ -n "$ignore" ]; then dispositions+=("--ignore-signal=$ignore"); fi
  (
    cd "$dir/tree"
    exec env "${dispositions[@]}" -u BUILD_DIR -u ASAN_OPTIONS -u UBSAN_OPTIONS TARNO_FUZZ_SECONDS=$seconds \
      PATH="$dir/bin:$PATH" bash tools/test.sh
  ) </dev/null >"$dir/out" 2>&1 9>&- &
  script=$!
  waited=1
  for s in $want_ended; do
    if ! wait_file "$dir/marks/started-$s"; then
      fail "$s did not start within $LIMIT s"
      waited=
    fi
  done
  if [ -n "$waited" ]; then
    for s in $send; do
      target=$script
      if [ "${s#*:}" = group ]; then target=-$script; fi
      kill -"${s%:*}" -- "$target" || fail "could not send SIG$s"
    done
  fi
  if ! wait_job "$script"; then
    fail "the script did not end within $LIMIT s (sent: ${send:-nothing})"
    sed 's/^/    /' "$dir/out"
    continue
  fi
  last=$(tail -n 1 "$dir/out")
  if [ "$status" != "$want_status" ]; then fail "status $status, not $want_status"; fi
  if ! grep -Eq "$want_last" <<<"$last"; then fail "last line \"$last\" does not match /$want_last/"; fi
  for s in $want_ended; do
    if [ ! -e "$dir/marks/ended-$s" ]; then fail "$s was not ended (SIGTERM) before the script ended"; fi
  done
  if [ "$name" = "all pass" ]; then
    want=$'100% tests passed, 0 tests failed out of 2\nfuzz: running every target for 5 s\nbuilt fuzz_a\nfuzzing fuzz_a\nstat::number_of_executed_units: 10'
    if [ "$(tail -n 5 "$dir/out")" != "$want" ]; then fail "the output does not end with ctest's summary and the fuzz lines"; fi
  fi
  echo "$name: status $status; last line: $last"
  if [ "$failures" != "$before" ]; then sed 's/^/    /' "$dir/out"; fi
done
echo "$n cases, $failures failures"
[ "$failures" = 0 ]
