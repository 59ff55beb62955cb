#!/usr/bin/env bash
# Installs every Debian package needed to build, test and run Pkavra and Plotpick.
# clang with its sanitizer and libFuzzer runtimes (and llvm-symbolizer for the
# reports) builds the sanitizer and fuzz build; dpkg-dev and file let CPack
# work out the .deb's dependencies; desktop-file-validate checks the menu entries;
# pybind11 and Python's headers build the Python module, which needs numpy and
# pandas; pytest runs its tests, scipy and matplotlib its guide's example;
# libboost-dev (header-only) gives the batches Sobol's sequence and the beta function;
# libssl-dev gives libcrypto, whose SHA-256 digests the manifests and the batches' inputs;
# locales holds the locale sources from which the tests compile the German,
# French and English locales they run the windows in (localedef).
# Safe to run more than once: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libgl-dev qt6-pdf-dev qt6-image-formats-plugins
  libzip-dev zipcmp zipmerge ziptool libpugixml-dev libxlsxwriter-dev libtomlplusplus-dev libcli11-dev libnlopt-cxx-dev
  libboost-dev libssl-dev
  python3 python3-openpyxl python3-markdown
  python3-dev pybind11-dev python3-numpy python3-pandas python3-pytest python3-scipy python3-matplotlib
  xvfb xauth locales
  clang libclang-rt-dev llvm
  dpkg-dev file desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
