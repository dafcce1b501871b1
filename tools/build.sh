#!/usr/bin/env bash
# Fresh machine to plug-in: installs the dependencies, builds the release tree and
# runs the main job (the built bundle's self-check once the plug-in target exists).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNO_TESTS=OFF
cmake --build build
if [ -x build/tools/tarno-main ]; then build/tools/tarno-main; fi
