#!/usr/bin/env bash
# Builds the libFuzzer target for the compressed-block readers (zlib and TOSK) with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer. Not part of the normal build.
#
#   bash fuzz/build.sh                 # builds build-fuzz/fuzz_block_readers
#   bash fuzz/build.sh run 60          # builds, then fuzzes for 60 seconds
#
# The run keeps its corpus in build-fuzz/corpus (seeded from fuzz/seeds) and writes
# any finding as build-fuzz/crash-* (reproduce: build-fuzz/fuzz_block_readers FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${FUZZ_OUT:-build-fuzz}
CXX=${CXX_FUZZ:-clang++}
mkdir -p "$OUT"

SOURCES=(
  fuzz/block_readers.cpp
  Sources/Core/CInputStream.cpp Sources/Core/COutputStream.cpp Sources/Core/CPosStream.cpp
  Sources/Core/CInputZipStream.cpp Sources/Core/COutputZipStream.cpp Sources/Core/CTosk.cpp
  Sources/Core/CMemoryReader.cpp Sources/Core/CWriteSeqBuffer.cpp
  Sources/Core/CString.cpp Sources/Core/CArray.cpp Sources/Core/CError.cpp Sources/Core/CLog.cpp
  Sources/Core/CSystem.cpp Sources/Core/CMemPool.cpp Sources/Core/CBvkMemAllocator.cpp
  Sources/Core/CPoolMap.cpp
)
"$CXX" -std=c++17 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -fmacro-prefix-map="$PWD"/= -I Sources -I . \
  "${SOURCES[@]}" -lz -lpthread -ldl -o "$OUT/fuzz_block_readers"
echo "built $OUT/fuzz_block_readers"

if [ "${1:-}" = run ]; then
  SECONDS_TO_RUN=${2:-60}
  mkdir -p "$OUT/corpus"
  "$OUT/fuzz_block_readers" -max_total_time="$SECONDS_TO_RUN" -max_len=70000 -print_final_stats=1 \
    -artifact_prefix="$OUT/" "$OUT/corpus" fuzz/seeds
fi
