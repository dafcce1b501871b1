#!/usr/bin/env bash
# Builds a libFuzzer target with clang, AddressSanitizer and UndefinedBehaviorSanitizer.
# Not part of the normal build. Targets:
#   block_readers  the compressed-block readers (zlib and TOSK) and the TOSK codec
#   gfx_readers    the image layer, image set, font and brush readers, and the raster
#                  that draws what they accept
#   preset_readers the preset, bank and preset-list readers (preset and bank files)
#   plugin_state   the plug-in's host state (the wrapper's readState) of a running instance;
#                  it needs the whole framework, so CMake builds it (TARNO_FUZZ=ON, clang)
#                  in build-fuzz/cmake
#
#   bash fuzz/build.sh                        # builds build-fuzz/fuzz_block_readers
#   bash fuzz/build.sh run 60                 # builds, then fuzzes it for 60 seconds
#   bash fuzz/build.sh gfx_readers run 600    # the graphics readers for 10 minutes
#   bash fuzz/build.sh preset_readers run 600 # the preset and bank readers for 10 minutes
#   bash fuzz/build.sh plugin_state run 600   # the plug-in state for 10 minutes
#
# The run keeps its corpus in build-fuzz/corpus-<target> (seeded from fuzz/seeds,
# fuzz/seeds-gfx, fuzz/seeds-presets or fuzz/seeds-state) and writes any finding as build-fuzz/crash-* (reproduce:
# build-fuzz/fuzz_<target> FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${FUZZ_OUT:-build-fuzz}
CXX=${CXX_FUZZ:-clang++}
mkdir -p "$OUT"

TARGET=block_readers
case "${1:-}" in
  block_readers | gfx_readers | preset_readers | plugin_state) TARGET=$1; shift ;;
esac

CORE=(
  Sources/Core/Streams/CInputStream.cpp Sources/Core/Streams/COutputStream.cpp Sources/Core/Streams/CPosStream.cpp
  Sources/Core/Streams/CInputZipStream.cpp Sources/Core/Streams/COutputZipStream.cpp Sources/Core/Streams/CTosk.cpp
  Sources/Core/Streams/CMemoryReader.cpp Sources/Core/Streams/CWriteSeqBuffer.cpp
  Sources/Core/Text/CString.cpp Sources/Core/Memory/CArray.cpp Sources/Core/System/CError.cpp Sources/Core/System/CLog.cpp
  Sources/Core/System/CSystem.cpp Sources/Core/Memory/CMemPool.cpp Sources/Core/Memory/CBvkMemAllocator.cpp
  Sources/Core/Memory/CPoolMap.cpp
)
FLAGS=()
if [ "$TARGET" = plugin_state ]; then
  # The states the corpus starts from are the fixture instance's own (as made and
  # edited): TARNO_FUZZ_WRITE_SEEDS=folder build-fuzz/fuzz_plugin_state writes them.
  SEEDS=fuzz/seeds-state
  CC=${CC_FUZZ:-clang} CXX="$CXX" cmake -S . -B "$OUT/cmake" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNO_FUZZ=ON -DTARNO_BENCH=OFF >/dev/null
  cmake --build "$OUT/cmake" -j"${FUZZ_JOBS:-4}" --target fuzz_plugin_state
  ln -sf cmake/tests/fuzz_plugin_state "$OUT/fuzz_$TARGET"
elif [ "$TARGET" = block_readers ]; then
  SOURCES=(fuzz/block_readers.cpp "${CORE[@]}")
  SEEDS=fuzz/seeds
elif [ "$TARGET" = preset_readers ]; then
  SOURCES=(fuzz/preset_readers.cpp "${CORE[@]}" Sources/Core/Streams/CDataSet.cpp Sources/Core/Streams/CResourceReader.cpp
           Sources/Core/Streams/CFileBase.cpp Sources/Core/Streams/CFileReader.cpp Sources/Core/Streams/CFileWriter.cpp
           Sources/Core/Streams/COutputBufStream.cpp Sources/Platform/CPlatform.cpp Sources/Core/System/CSystemFiles.cpp Sources/Audio/Presets/CAudioPreset.cpp)
  SEEDS=fuzz/seeds-presets
else
  # The raster's vector units need their instruction sets; this binary is built with
  # SSSE3 throughout.
  SOURCES=(fuzz/gfx_readers.cpp "${CORE[@]}" Sources/Core/Streams/CDataSet.cpp Sources/Core/Streams/CResourceReader.cpp
           Sources/Core/Streams/CFileBase.cpp Sources/Core/Streams/CFileReader.cpp Sources/Core/Streams/CFileWriter.cpp
           Sources/Core/Streams/COutputBufStream.cpp Sources/Platform/CPlatform.cpp
           Sources/Other/*.cpp Sources/UI/Bitmaps/CLinearBitmap.cpp Sources/UI/Bitmaps/CLinearBitmapBlit.cpp
           Sources/UI/Bitmaps/CLinearBitmapPath.cpp Sources/UI/Raster/*.cpp)
  SEEDS=fuzz/seeds-gfx
  FLAGS=(-mssse3)
fi
if [ "$TARGET" != plugin_state ]; then
  "$CXX" -std=c++17 -O1 -g -fno-omit-frame-pointer "${FLAGS[@]}" \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -fmacro-prefix-map="$PWD"/= -I Sources -I . \
    "${SOURCES[@]}" -lz -lpthread -ldl -o "$OUT/fuzz_$TARGET"
fi
echo "built $OUT/fuzz_$TARGET"

if [ "${1:-}" = run ]; then
  SECONDS_TO_RUN=${2:-60}
  mkdir -p "$OUT/corpus-$TARGET"
  "$OUT/fuzz_$TARGET" -max_total_time="$SECONDS_TO_RUN" -max_len=70000 -print_final_stats=1 \
    -artifact_prefix="$OUT/" "$OUT/corpus-$TARGET" "$SEEDS"
fi
