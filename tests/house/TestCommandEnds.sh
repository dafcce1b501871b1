#!/usr/bin/env bash
# The test command (tools/test.sh) says how it ended, run on stubs: each case runs a copy
# of the script in a folder of its own beside a tools/setup.sh and a fuzz/build.sh that
# only do what the case asks, with stubs of cmake, ctest and chrt first on the PATH. A
# stub that waits runs until it gets SIGTERM (it notes that) or this driver's hold pipe
# closes, so that whatever the script leaves running ends with the driver; a deaf one
# ignores SIGTERM.
#
# Checked: what the last line says and the status, when the set-up, the configuration,
# the build, the tests, the fuzz build or the fuzz run pass or fail; a Ctrl-C (SIGINT to
# the script's process group, as a terminal sends it) or a SIGTERM or SIGHUP to the script
# alone while a step runs ends it (the tests' programs, and every process group of the
# step's session: a process that is not its child, the build's jobs and a test's server,
# which lead groups of their own) before the script ends, with 128 + the signal's number
# (the set-up runs in the foreground on the caller's terminal, where sudo can ask for a
# password: a Ctrl-C reaches it there, and a SIGTERM to the script alone is taken once it
# has run to its end);
# a program that ignores SIGTERM is ended by SIGKILL, the step's leader too (bash writes
# no line of its own for a job that SIGKILL ended, which came after the script's), and so
# it is when the time to end is a fraction of a second; a terminal that hangs up (a pty
# whose master closes) ends it with 129 though its last line cannot be written; a signal
# the script started with ignored stays ignored; a setting it cannot take ends it before
# any step, with a line naming the setting. In every case nothing the script started
# is left running once it has ended, and nothing is left in the caller's temporary folder
# (TMPDIR and TEST_TMPDIR): the tests run with one of their own in the build folder, where
# the stub of ctest makes what a killed test leaves (a folder without permissions in
# another, another user's file when run as root, links out of it), which the script
# removes before they run and once they have ended, following no link out of it.
#   bash TestCommandEnds.sh <source tree>
set -euo pipefail
src=$(cd "$1" && pwd)
LIMIT=30 # seconds: every wait for the stubs or the script gives up there

work=$(mktemp -d)
mkfifo "$work/hold" "$work/watch"
exec 9<>"$work/hold" 8<"$work/hold" # 9 is the only writer: the stubs read 8 to its end
cleanup() {
  exec 9>&-
  chmod -R u+rwx "$work" 2>/dev/null || true # the folders without permissions, for a user other than root
  rm -rf "$work"
}
trap cleanup EXIT

# The terminal of the hang-up case: runs a command as the leader of a session whose
# controlling terminal is a new pty, copies what it writes there to standard output, closes
# the master at the cue (a line or the end of standard input) and ends with the command's
# status (128 + a signal that ended it); one still running LIMIT s after the cue is killed.
# Debian's python3 runs it, which comes with the packages of tools/setup.sh (openbox
# depends on it); a python3 on the PATH may be a wrapper that takes seconds to start.
python=/usr/bin/python3
if [ ! -x "$python" ]; then python=python3; fi
cat >"$work/terminal.py" <<'EOF'
import fcntl, os, select, signal, sys, termios, time
limit, command = float(sys.argv[1]), sys.argv[2:]
master, slave = os.openpty()
pid = os.fork()
if pid == 0:
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    for fd in (0, 1, 2):
        os.dup2(slave, fd)
    os.close(slave)
    os.close(master)
    try:
        for s in (signal.SIGPIPE, signal.SIGXFSZ):  # which Python ignores
            signal.signal(s, signal.SIG_DFL)
        os.execvp(command[0], command)
    finally:
        os._exit(127)
os.close(slave)
cue = False
watched = [master, 0]
while not cue:
    for fd in select.select(watched, [], [])[0]:
        if fd == 0:
            cue = True
            continue
        try:
            data = os.read(master, 4096)
        except OSError:  # EIO: no one holds the terminal any more
            data = b""
        if data:
            sys.stdout.buffer.write(data)
            sys.stdout.flush()
        else:
            watched.remove(master)
os.close(master)
deadline = time.monotonic() + limit
while True:
    ended, status = os.waitpid(pid, os.WNOHANG)
    if ended:
        break
    if time.monotonic() > deadline:
        print(f"terminal.py: {command} still ran {limit} s after the hang-up", file=sys.stderr)
        os.killpg(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        sys.exit(125)
    time.sleep(0.02)
code = os.waitstatus_to_exitcode(status)
sys.exit(code if code >= 0 else 128 - code)
EOF

# A case's folder: the script's copy and the stubs, which read what to do from do-<step>
# (setup, configure, build, ctest, fuzz-build, fuzz-run: pass, fail or wait; the set-up also
# held, until the driver releases it; the configuration, the build and the tests also deaf,
# a program that ignores SIGTERM: the step's leader, or the tests' program) and note in
# marks/ what ran, started and ended. The tests' folder holds what an earlier run left, a
# folder without permissions with a link out of it, to a folder outside/ that must stay.
make_case() {
  local dir=$1
  mkdir -p "$dir/tree/tools" "$dir/tree/fuzz" "$dir/tree/build-test" "$dir/bin" "$dir/marks" "$dir/caller-tmp"
  mkdir -p "$dir/outside/in" "$dir/tree/build-test/test-tmp/left/closed"
  : >"$dir/outside/in/keep"
  ln -s "$dir/outside" "$dir/tree/build-test/test-tmp/left/closed/out"
  chmod 0 "$dir/tree/build-test/test-tmp/left/closed" "$dir/tree/build-test/test-tmp/left"
  chmod 0500 "$dir/outside/in"
  cp "$src/tools/test.sh" "$dir/tree/tools/test.sh"
  cat >"$dir/waiter" <<EOF
#!/usr/bin/env bash
if [ "\${2:-}" = deaf ]; then
  trap '' TERM
  : >"$dir/marks/deaf-\$1" # it cannot note its end
else
  trap ': >"$dir/marks/ended-\$1"; exit 143' TERM
  trap ': >"$dir/marks/ended-\$1"; exit 130' INT # the set-up hears a terminal's Ctrl-C
fi
: >"$dir/marks/started-\$1"
read -r _ <&8 || true
EOF
  # The set-up, the configuration and the build; the build's job leads a process group of
  # its own, as ninja's jobs do.
  cat >"$dir/step" <<EOF
#!/usr/bin/env bash
: >"$dir/marks/ran-\$1"
case \$(<"$dir/do-\$1") in
  pass) exit 0 ;;
  fail) echo "stub: the \$1 failed"; exit 1 ;;
  held) # runs until the driver releases it, then passes
    : >"$dir/marks/started-\$1"
    while [ ! -e "$dir/release" ]; do sleep 0.05; done
    : >"$dir/marks/finished-\$1"
    exit 0 ;;
esac
if [ \$1 = build ]; then (set -m && bash "$dir/waiter" build-job &); fi
exec bash "$dir/waiter" \$1 \$(<"$dir/do-\$1")
EOF
  printf '#!/bin/sh\nexec bash "%s/step" setup\n' "$dir" >"$dir/tree/tools/setup.sh"
  printf '#!/bin/sh\nif [ "$1" = --build ]; then exec bash "%s/step" build; fi\nexec bash "%s/step" configure\n' \
    "$dir" "$dir" >"$dir/bin/cmake"
  # A test's X server leads a process group of its own. The tests' temporary files, as a
  # test that is killed leaves them, are made before what waits starts.
  cat >"$dir/bin/ctest" <<EOF
#!/usr/bin/env bash
: >"$dir/marks/ran-ctest"
printf '%s\n' "\${TMPDIR-}" "\${TEST_TMPDIR-}" >"$dir/marks/tmpdirs"
t=\${TMPDIR:-/tmp}
if [ -n "\$(ls -A "\$t")" ]; then : >"$dir/marks/tmp-not-empty"; fi
mkdir -p "\$t/tarno-settings-1/lock/held" "\$t/tarno-children-1" "\$t/closed/closed"
: >"\$t/tarno-child-1"
: >"\$t/closed/closed/file"
: >"\${TEST_TMPDIR:-\$t}/gtest_captured_stream.1"
chown 65534:65534 "\$t/tarno-child-1" 2>/dev/null || true # another user's, where this runs as root
ln -s "$dir/outside" "\$t/out"
ln -s "$dir/outside/in/keep" "\$t/keep"
chmod 0 "\$t/closed/closed" "\$t/closed"
do=\$(<"$dir/do-ctest")
case \$do in
  pass) echo "100% tests passed, 0 tests failed out of 2"; exit 0 ;;
  fail) echo "50% tests passed, 1 tests failed out of 2"; exit 8 ;;
esac
trap 'exit 8' INT # as ctest ends on SIGINT
(set -m && bash "$dir/waiter" test-server &)
bash "$dir/waiter" test-program \$do &
wait \$!
EOF
  cat >"$dir/tree/fuzz/build.sh" <<EOF
#!/usr/bin/env bash
step=build
if [ "\${2:-}" = run ]; then step=run; fi
: >"$dir/marks/ran-fuzz-\$step"
case \$(<"$dir/do-fuzz-\$step") in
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
  # The script runs the fuzz build in the idle scheduling class, which a busy machine gives
  # no processor time: here it runs in the normal one.
  printf '#!/bin/sh\nif [ "$1" = --idle ]; then shift 2; fi\nexec "$@"\n' >"$dir/bin/chrt"
  chmod +x "$dir/bin/cmake" "$dir/bin/ctest" "$dir/bin/chrt"
}

# Waits for a file, within the limit.
wait_file() {
  local start=$SECONDS
  while [ ! -e "$1" ]; do
    if ((SECONDS - start > LIMIT)); then return 1; fi
    sleep 0.05
  done
}
# Waits for this driver's background job $1 to end, within the limit; its status goes to
# `status`. A watchdog kills one still running there with its process group, which fails
# the wait; the end of the watch pipe, whose writer this driver holds, stops the watchdog.
wait_job() {
  local watchdog waited=0 stopped=0
  exec 3<>"$work/watch"
  (
    read -r -t "$LIMIT" _ || waited=$?
    if [ "$waited" -le 128 ]; then exit 1; fi # the pipe's end: the job ended in time
    kill -KILL -- "-$1"
  ) <"$work/watch" 3>&- &
  watchdog=$!
  status=0
  wait "$1" || status=$?
  exec 3>&-
  wait "$watchdog" || stopped=$?
  [ "$stopped" != 0 ]
}

# name | the steps that do not pass (step=what) | the signal the script starts with ignored |
# what is sent once what waits has started (SIG:group or SIG:script, in turn; HUP:terminal
# runs the script on a pty and closes its master) | status | last line (an extended regex) |
# the stubs that must have started and then been ended | the script's settings (the
# steps get 1 s from SIGTERM to SIGKILL, which a program that ignores SIGTERM waits, unless
# they say otherwise) | none: no step may run
cases=(
  "all pass||||0|^stat::number_of_executed_units: 10$|"
  "the set-up fails|setup=fail|||1|^set-up: failed \(its output is above\)$|"
  "the build fails|build=fail|||1|^build: failed \(its output is above\)$|"
  "the tests fail|ctest=fail|||8|^tests: ctest failed \(its report is above the fuzz lines\)$|"
  "the fuzz build fails|fuzz-build=fail|||1|^fuzz: failed \(whole log: build-test/fuzz.log\)$|"
  "the tests and the fuzz build fail|ctest=fail fuzz-build=fail|||1|tests.*fuzz build.*failed|"
  "the tests and the fuzz run fail|ctest=fail fuzz-run=fail|||1|tests.*fuzz run.*failed|"
  "Ctrl-C while the set-up runs|setup=wait||INT:group|130|^interrupted by SIGINT$|setup"
  "SIGTERM to the script while the set-up runs|setup=held||TERM:script|143|^interrupted by SIGTERM$|"
  "SIGTERM to the script while the configuration runs|configure=wait||TERM:script|143|^interrupted by SIGTERM \(ended the configuration\)$|configure"
  "Ctrl-C while the build runs|build=wait||INT:group|130|^interrupted by SIGINT \(ended the build\)$|build build-job"
  "SIGTERM to the script while the build runs|build=wait||TERM:script|143|^interrupted by SIGTERM \(ended the build\)$|build build-job"
  "Ctrl-C while the tests run|ctest=wait fuzz-build=wait||INT:group|130|^interrupted by SIGINT \(ended the fuzz build and the tests\)$|test-program test-server fuzz-build fuzz-orphan"
  "SIGTERM to the script while the tests run|ctest=wait fuzz-build=wait||TERM:script|143|^interrupted by SIGTERM \(ended the fuzz build and the tests\)$|test-program test-server fuzz-build fuzz-orphan"
  "SIGHUP to the script while the tests run|ctest=wait fuzz-build=wait||HUP:script|129|^interrupted by SIGHUP \(ended the fuzz build and the tests\)$|test-program test-server fuzz-build fuzz-orphan"
  "the terminal hangs up while the tests run|ctest=wait fuzz-build=wait||HUP:terminal|129||test-program test-server fuzz-build fuzz-orphan"
  "SIGTERM to the script, the fuzz targets skipped|ctest=wait fuzz-build=skip||TERM:script|143|^interrupted by SIGTERM \(ended the tests\)$|test-program test-server"
  "SIGTERM to the script, a test program ignores SIGTERM|ctest=deaf fuzz-build=skip||TERM:script|143|^interrupted by SIGTERM \(ended the tests\)$|test-program test-server"
  "SIGTERM to the script, the build's leader ignores SIGTERM|build=deaf||TERM:script|143|^interrupted by SIGTERM \(ended the build\)$|build build-job"
  "SIGTERM to the script, a test program ignores SIGTERM, half a second to end|ctest=deaf fuzz-build=skip||TERM:script|143|^interrupted by SIGTERM \(ended the tests\)$|test-program test-server|TARNO_END_SECONDS=0.5"
  "a time to end that is not a number||||2|^TARNO_END_SECONDS is \"abc\", not a number of seconds \(such as 5, or 0\.5 for half a second\): nothing was run$||TARNO_END_SECONDS=abc|none"
  "a fuzz time that is a fraction (libFuzzer takes it as no limit)||||2|^TARNO_FUZZ_SECONDS is \"0\.5\", not a whole number of seconds \(5; 0 skips the fuzz targets\): nothing was run$||TARNO_FUZZ_SECONDS=0.5|none"
  "Ctrl-C while the fuzz targets run|fuzz-run=wait||INT:group|130|^interrupted by SIGINT \(ended the fuzz run\)$|fuzz-run"
  "SIGHUP ignored from the start (nohup)|ctest=wait fuzz-build=wait|HUP|HUP:script TERM:script|143|^interrupted by SIGTERM|test-program test-server fuzz-build fuzz-orphan"
  "SIGINT ignored from the start (a background job)|ctest=wait fuzz-build=wait|INT|INT:group TERM:script|143|^interrupted by SIGTERM|test-program test-server fuzz-build fuzz-orphan"
)

failures=0
fail() {
  echo "FAILED: $name: $*"
  failures=$((failures + 1))
}
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r name modes ignore send want_status want_last want_ended settings runs <<<"$row"
  n=$((n + 1))
  before=$failures
  dir=$work/$n
  make_case "$dir"
  for s in setup configure build ctest fuzz-build fuzz-run; do echo pass >"$dir/do-$s"; done
  for m in $modes; do echo "${m#*=}" >"$dir/do-${m%%=*}"; done
  seconds=5
  if [ "$(<"$dir/do-fuzz-build")" = skip ]; then seconds=0; fi
  # The script starts with the three signals' default actions (this driver may have been
  # started with SIGINT ignored, as a background job is), but for the one the case ignores.
  dispositions=(--default-signal=INT,TERM,HUP)
  if [ -n "$ignore" ]; then dispositions+=("--ignore-signal=$ignore"); fi
  # Whatever the script starts holds the alive pipe's writer (7): its end, read on 6, comes
  # once all of them have ended.
  mkfifo "$dir/alive" "$dir/cue"
  exec 5<>"$dir/alive"
  exec 6<"$dir/alive" 7>"$dir/alive" 5>&-
  terminal=()
  input=/dev/null
  if [ "$send" = HUP:terminal ]; then
    terminal=("$python" "$work/terminal.py" "$LIMIT")
    input=$dir/cue
    exec 4<>"$input"
  fi
  set -m # the script leads a process group of its own, as a terminal's foreground job does
  (
    cd "$dir/tree"
    # shellcheck disable=SC2086 # the settings are words
    exec "${terminal[@]}" env "${dispositions[@]}" -u BUILD_DIR -u ASAN_OPTIONS -u UBSAN_OPTIONS \
      TARNO_FUZZ_SECONDS=$seconds TARNO_END_SECONDS=1 PATH="$dir/bin:$PATH" TMPDIR="$dir/caller-tmp" \
      TEST_TMPDIR="$dir/caller-tmp" $settings bash tools/test.sh
  ) <"$input" >"$dir/out" 2>&1 9>&- 6<&- 4>&- &
  script=$!
  set +m
  exec 7>&-
  waited=1
  held=
  if [ "$(<"$dir/do-setup")" = held ]; then held=setup; fi
  for s in $want_ended $held; do
    if ! wait_file "$dir/marks/started-$s"; then
      fail "$s did not start within $LIMIT s"
      waited=
    fi
  done
  if [ -n "$waited" ]; then
    for s in $send; do
      target=$script
      if [ "${s#*:}" = group ]; then target=-$script; fi
      if [ "$s" = HUP:terminal ]; then
        exec 4>&- # the cue: the terminal's master closes
      else
        kill -"${s%:*}" -- "$target" || fail "could not send SIG$s"
      fi
    done
  fi
  exec 4>&-
  # A held set-up is released once the signal has been sent: the script takes the signal
  # only when the set-up has ended, which it does in its own time, not cut off.
  if [ -n "$held" ]; then : >"$dir/release"; fi
  if ! wait_job "$script"; then
    fail "the script did not end within $LIMIT s (sent: ${send:-nothing})"
    sed 's/^/    /' "$dir/out"
    exec 6<&-
    continue
  fi
  left=0
  read -r -t "$LIMIT" _ <&6 || left=$?
  exec 6<&-
  if [ "$left" -gt 128 ]; then fail "what it started still ran $LIMIT s after it ended"; fi
  last=$(tail -n 1 "$dir/out")
  if [ "$status" != "$want_status" ]; then fail "status $status, not $want_status"; fi
  if ! grep -Eq "$want_last" <<<"$last"; then fail "last line \"$last\" does not match /$want_last/"; fi
  # bash's own lines: an error, or a job's end ("tools/test.sh: line 100:  5763 Killed ...")
  if grep -Eq '^tools/test\.sh: line [0-9]+: ' "$dir/out"; then
    fail "bash wrote: $(grep -E '^tools/test\.sh: line [0-9]+: ' "$dir/out")"
  fi
  for s in $want_ended; do
    if [ ! -e "$dir/marks/ended-$s" ] && [ ! -e "$dir/marks/deaf-$s" ]; then
      fail "$s was not ended (SIGTERM) before the script ended"
    fi
  done
  if [ "$runs" = none ] && compgen -G "$dir/marks/ran-*" >/dev/null; then
    fail "a step ran: $(cd "$dir/marks" && echo ran-*)"
  fi
  if [ -n "$(ls -A "$dir/caller-tmp")" ]; then fail "left in the caller's TMPDIR: $(ls -A "$dir/caller-tmp")"; fi
  if [ -e "$dir/marks/ran-ctest" ]; then
    tests_tmp=$dir/tree/build-test/test-tmp
    if [ "$(<"$dir/marks/tmpdirs")" != "$tests_tmp"$'\n'"$tests_tmp" ]; then
      fail "the tests' TMPDIR and TEST_TMPDIR were not $tests_tmp: $(<"$dir/marks/tmpdirs")"
    fi
    if [ -e "$dir/marks/tmp-not-empty" ]; then fail "what an earlier run left was not removed before the tests ran"; fi
    if [ ! -d "$tests_tmp" ] || [ -L "$tests_tmp" ] || [ -n "$(ls -A "$tests_tmp")" ]; then
      fail "the tests' folder is not there, empty, once the script has ended"
    fi
    if [ "$(stat -c %a "$dir/outside/in")" != 500 ] || [ ! -e "$dir/outside/in/keep" ]; then
      fail "a link out of the tests' folder was followed"
    fi
  fi
  if [ -n "$held" ]; then
    if [ ! -e "$dir/marks/finished-$held" ]; then fail "the $held was cut off: it did not run to its end"; fi
    if [ -e "$dir/marks/started-configure" ]; then fail "the configuration started after the signal"; fi
  fi
  if [ "$name" = "all pass" ]; then
    want=$'100% tests passed, 0 tests failed out of 2\nfuzz: running every target for 5 s\nbuilt fuzz_a\nfuzzing fuzz_a\nstat::number_of_executed_units: 10'
    if [ "$(tail -n 5 "$dir/out")" != "$want" ]; then fail "the output does not end with ctest's summary and the fuzz lines"; fi
  fi
  echo "$name: status $status; last line: $last"
  if [ "$failures" != "$before" ]; then sed 's/^/    /' "$dir/out"; fi
done
echo "$n cases, $failures failures"
[ "$failures" = 0 ]
