#!/usr/bin/env bash
# The fuzz build (fuzz/build.sh) takes a run's time only as a whole number of seconds
# above 0, before it builds anything: libFuzzer reads any other time as no limit. Each
# refused time ends it with status 2 and a line that names the time; its compilers are
# `false`, so that a script that went on to build fails at once rather than fuzzing.
#   bash FuzzRunTime.sh <source tree> <a folder for its output>
set -uo pipefail
src=$1 out=$2
failed=0
for time in 0.5 abc 0 00 -1 5x; do
  said=$(FUZZ_OUT="$out" CC_FUZZ=false CXX_FUZZ=false bash "$src/fuzz/build.sh" run "$time" 2>&1)
  status=$?
  expected="fuzz: the time to run is \"$time\", not a whole number of seconds above 0 (such as 60)"
  if [ "$status" != 2 ] || [ "$said" != "$expected" ]; then
    echo "run $time: status $status, said: $said"
    failed=1
  fi
done
exit "$failed"
