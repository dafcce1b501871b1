#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (a CMake tree with -DTARNO_FUZZ=ON in build-fuzz/cmake, linking the framework
# libraries; see fuzz/CMakeLists.txt) and runs one. Not part of the normal build; CI
# builds them all and runs each briefly (tools/test.sh). Targets:
#   block_readers  the compressed-block readers (zlib and TOSK) and the TOSK codec
#   gfx_readers    the image layer, image set, font and brush readers, and the raster
#                  that draws what they accept
#   preset_readers the preset, bank and preset-list readers (preset and bank files)
#   plugin_state   the plug-in's host state (the wrapper's readState) of a running instance
#   palette_readers the palette cache item, the colour scheme blob (applied to a palette)
#                  and the stored colour record
#   all            every target above (run: each in turn)
#
#   bash fuzz/build.sh                        # builds build-fuzz/fuzz_block_readers
#   bash fuzz/build.sh run 60                 # builds, then fuzzes it for 60 seconds
#   bash fuzz/build.sh gfx_readers run 600    # the graphics readers for 10 minutes
#   bash fuzz/build.sh preset_readers run 600 # the preset and bank readers for 10 minutes
#   bash fuzz/build.sh plugin_state run 600   # the plug-in state for 10 minutes
#   bash fuzz/build.sh palette_readers run 600 # the palette's stored forms for 10 minutes
#   bash fuzz/build.sh all run 5              # every target, 5 seconds each
# A run's time is a whole number of seconds above 0 (60 by default); any other ends the
# script before it builds, with status 2.
#
# The run keeps its corpus in build-fuzz/corpus-<target> (seeded from fuzz/seeds,
# fuzz/seeds-gfx, fuzz/seeds-presets, fuzz/seeds-state or fuzz/seeds-palette) and writes
# any finding as build-fuzz/crash-* (reproduce: build-fuzz/fuzz_<target> FILE); a
# finding fails the run.
# FUZZ_OUT changes the folder, CC_FUZZ and CXX_FUZZ the compilers, FUZZ_JOBS the
# parallel build jobs (default 4), FUZZ_OPT the optimisation and debug flags (default
# "-O2 -g"; CI's short runs use "-O1 -gline-tables-only", which builds faster).
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${FUZZ_OUT:-build-fuzz}
mkdir -p "$OUT"

ALL=(block_readers gfx_readers preset_readers plugin_state palette_readers)
TARGETS=(block_readers)
case "${1:-}" in
  block_readers | gfx_readers | preset_readers | plugin_state | palette_readers) TARGETS=("$1"); shift ;;
  all) TARGETS=("${ALL[@]}"); shift ;;
esac
# A run's time, checked before the build: libFuzzer reads a time that is no whole number
# (a fraction, a word) as 0, and 0 as no limit at all, so anything but a whole number of
# seconds above 0 would fuzz for ever.
if [ "${1:-}" = run ]; then
  SECONDS_TO_RUN=${2:-60}
  if [[ ! $SECONDS_TO_RUN =~ ^0*[1-9][0-9]*$ ]]; then
    echo "fuzz: the time to run is \"$SECONDS_TO_RUN\", not a whole number of seconds above 0 (such as 60)" >&2
    exit 2
  fi
  SECONDS_TO_RUN=${SECONDS_TO_RUN#"${SECONDS_TO_RUN%%[!0]*}"} # without its leading zeros
fi

OPT=${FUZZ_OPT:--O2 -g}
CC=${CC_FUZZ:-clang} CXX=${CXX_FUZZ:-clang++} cmake -S . -B "$OUT/cmake" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNO_FUZZ=ON -DTARNO_TESTS=OFF -DTARNO_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$OPT -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$OPT -DNDEBUG" >/dev/null
cmake --build "$OUT/cmake" -j"${FUZZ_JOBS:-4}" --target "${TARGETS[@]/#/fuzz_}"
for t in "${TARGETS[@]}"; do
  ln -sf cmake/fuzz/fuzz_$t "$OUT/fuzz_$t"
  echo "built $OUT/fuzz_$t"
done

if [ "${1:-}" = run ]; then
  for t in "${TARGETS[@]}"; do
    case $t in
      block_readers) SEEDS=fuzz/seeds ;;
      gfx_readers) SEEDS=fuzz/seeds-gfx ;;
      preset_readers) SEEDS=fuzz/seeds-presets ;;
      # The fixture instance's own states (as made and edited):
      # TARNO_FUZZ_WRITE_SEEDS=folder build-fuzz/fuzz_plugin_state writes them.
      plugin_state) SEEDS=fuzz/seeds-state ;;
      palette_readers) SEEDS=fuzz/seeds-palette ;;
    esac
    mkdir -p "$OUT/corpus-$t"
    echo "fuzzing $t for $SECONDS_TO_RUN s"
    "$OUT/fuzz_$t" -max_total_time="$SECONDS_TO_RUN" -max_len=70000 -print_final_stats=1 \
      -artifact_prefix="$OUT/" "$OUT/corpus-$t" "$SEEDS"
  done
fi
