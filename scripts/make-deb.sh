#!/usr/bin/env bash
# Builds the Debian package of Pkavra and Plotpick:
#   scripts/make-deb.sh            -> build/pkavra_VERSION_ARCH.deb
#   scripts/make-deb.sh BUILD_DIR  -> the same from another Release build folder
# The package installs into /usr: the programs, the templates and the help page
# (share/pkavra), the guides (share/doc/pkavra), menu entries and icons. Its
# dependencies are the Debian packages of the libraries the programs link.
# Install it with: sudo apt install ./build/pkavra_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -f "$build"/pkavra_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/pkavra_*.deb
