#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks. Needs root (apt-get) unless
# everything is there already.
#
#   scripts/install-deps.sh        the toolchain and zlib: enough to build the
#                                  program, its libraries and the examples
#   scripts/install-deps.sh test   that, and what the tests, the sanitizer,
#                                  fuzz and benchmark builds and fuzz coverage
#                                  need: clang and llvm, the test and benchmark
#                                  libraries, and the real readers the tests
#                                  check the exchange formats with
set -euo pipefail

case "${1:-}" in
  "") with_tests=false ;;
  test) with_tests=true ;;
  *) echo "usage: $0 [test]" >&2; exit 2 ;;
esac

packages=(cmake ninja-build g++ zlib1g-dev)
if $with_tests; then
  packages+=(clang libclang-rt-14-dev llvm libgtest-dev libgmock-dev libbenchmark-dev
             teem-apps python3-vtk9 netpbm imagemagick gmsh python3-gmsh python3-meshio)
fi

need=()
for pkg in "${packages[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
# The schematic tests read files with a parser that only npm has; the tests
# install it into the build folder themselves.
if $with_tests; then
  command -v npm >/dev/null 2>&1 || need+=(nodejs npm)
fi
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi
