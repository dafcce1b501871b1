#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: packages already present are skipped, and apt is not touched at all
# when nothing is missing.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config binutils
  libgtest-dev googletest libbenchmark-dev
  zlib1g-dev
  libfftw3-dev
  libzita-convolver-dev
  # the render tool's side-chain resampler, and the resampler benchmark's peer
  libsoxr-dev
  libpixman-1-dev libcairo2-dev
  # benchmarks only: the LV2 host library and the plug-in host benchmark's peers
  liblilv-dev lsp-plugins-lv2 zam-plugins
  libtinyxml2-dev
  libpng-dev
  # the font compiler: the font engine and the faces it renders
  libfreetype-dev fonts-dejavu-core
  libsndfile1-dev
  # the render tool's WAVE headers are checked by reading its files with sox
  sox
  juce-modules-source
  libx11-dev xvfb xauth
  # the click-through's window manager: the keyboard cases run under one as well
  openbox
  libxext-dev libxfixes-dev libxrandr-dev libxi-dev libxtst-dev
  clang libclang-rt-14-dev
  # links the sanitizer tree's programs faster
  lld
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi
