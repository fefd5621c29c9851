#!/usr/bin/env bash
# Installs what a fresh machine lacks to build the program and run every test:
# the toolchain, the test and benchmark libraries, zlib, and the real readers
# the tests check the exchange formats with. Needs root (apt-get).
set -euo pipefail

need=()
for pkg in cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev \
           teem-apps python3-vtk9 netpbm imagemagick gmsh python3-gmsh python3-meshio; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
# The schematic tests read files with a parser that only npm has; the tests
# install it into the build folder themselves.
command -v npm >/dev/null 2>&1 || need+=(nodejs npm)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi
