#!/usr/bin/env bash
# Fresh machine to plug-in: installs the dependencies, builds the release tree, installs
# the plug-in bundle Tarnovelite.vst3 into ~/.vst3 and runs the main job: a short demo
# signal rendered through the installed bundle by the host library's render tool, which
# says where the output is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNO_TESTS=OFF
cmake --build build

# Install: the bundle folder replaces an older copy as a whole.
bundle=build/plugins/Tarnovelite.vst3
dest="${HOME}/.vst3"
mkdir -p "${dest}"
rm -rf "${dest}/Tarnovelite.vst3.new"
cp -R "${bundle}" "${dest}/Tarnovelite.vst3.new"
rm -rf "${dest}/Tarnovelite.vst3"
mv "${dest}/Tarnovelite.vst3.new" "${dest}/Tarnovelite.vst3"
echo "Installed ${dest}/Tarnovelite.vst3"

# The main job: the demo signal through the installed bundle (the render tool's
# default plug-in), written next to the build tree.
mkdir -p build/demo
cd build/demo
../tools/tarno-render --demo
