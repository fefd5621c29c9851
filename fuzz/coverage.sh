#!/usr/bin/env bash
# Line and branch coverage that the committed seed corpus reaches, per file:
#   fuzz/coverage.sh [build folder, default a temporary one]
# Builds the fuzz targets with clang's source-based coverage, replays each
# corpus once (no fuzzing) and prints llvm-cov's report for the readers and
# the command-line scanner.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(kerdal vt voxel mira nrrd vtk command_line ppm)
build=${1:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kerdal-coverage.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
[ -n "$build" ] || build="$scratch/build"

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKERDAL_TESTS=OFF -DKERDAL_FUZZ=ON -DKERDAL_MAX_GRID_BYTES=268435456 \
    -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$build" --target $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

objects=()
for t in "${targets[@]}"; do
    LLVM_PROFILE_FILE="$scratch/$t.profraw" "$build/fuzz/fuzz_$t" -runs=0 fuzz/corpus/"$t" >/dev/null 2>&1
    objects+=(-object "$build/fuzz/fuzz_$t")
done
llvm-profdata merge -sparse "$scratch"/*.profraw -o "$scratch/all.profdata"
llvm-cov report "${objects[@]:1}" -instr-profile="$scratch/all.profdata" \
    voxel/formats/kerdal_format.cpp voxel/formats/vt_format.cpp voxel/formats/mira_format.cpp voxel/formats/nrrd_format.cpp \
    voxel/formats/vtk_format.cpp voxel/formats/voxel_io.cpp voxel/formats/VoxelFile.cpp merge/command_line.cpp image/ppm_format.cpp
