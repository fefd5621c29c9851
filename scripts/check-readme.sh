#!/usr/bin/env bash
# Runs the README's own commands and checks that they give what the README
# says, so that the README and the program cannot drift apart unseen.
#
#   scripts/check-readme.sh <build folder>
#
# The build folder is any the project's CMakeLists built (CTest passes the
# test preset's build-test/). The commands run in a scratch copy of the
# examples whose build/ holds that folder's kerdal_merge and
# examples/make_examples, the layout the release preset gives build/.
#
# The run command's set-up steps are checked to be the install script and the
# release workflow, but not run: one would install packages as root, the
# other would build everything a second time for the same programs.

# The README's backticks and ${sourceDir} are meant literally.
# shellcheck disable=SC2016
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <build folder>" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
readme=$source_dir/README.md

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scratch=$work/copy # the folder the README's commands run in
out=$work/out      # what they print, one file per run
mkdir -p "$scratch/build/examples" "$out"

fail() {
  printf 'check-readme: %s\n' "$@" >&2
  exit 1
}

# ---- Reading the README -----------------------------------------------------

# readme_block <heading> <n>: the n-th indented code block under "## <heading>".
readme_block() {
  local block
  block=$(awk -v heading="## $1" -v want="$2" '
    /^## / { in_section = ($0 == heading); in_block = 0; next }
    in_section && /^    / { if (!in_block) { in_block = 1; ++n } if (n == want) print substr($0, 5); next }
    { in_block = 0 }
  ' "$readme")
  [ -n "$block" ] || fail "README.md has no code block $2 under '## $1'"
  printf '%s\n' "$block"
}

# The prose with its line breaks as spaces, so a phrase may span lines.
prose=$(tr -s ' \n' '  ' <"$readme")

# readme_says <phrase>: the README still says what the next checks test.
readme_says() {
  [[ $prose == *"$1"* ]] ||
    fail "README.md no longer says: $1" "change this check together with it"
}

# ---- Running its commands ---------------------------------------------------

declare -A command_of

# run <name> <command>: runs it in the scratch copy, which must succeed and
# print nothing to standard error (the program reports on standard output).
run() {
  local name=$1 rc=0
  command_of[$name]=$2
  (cd "$scratch" && bash -euo pipefail -c "$2") >"$out/$name" 2>"$out/$name.err" || rc=$?
  [ "$rc" -eq 0 ] || fail_run "$name" "exit status $rc"
  [ ! -s "$out/$name.err" ] || fail_run "$name" "it printed to standard error:" "$(cat "$out/$name.err")"
}

# fail_run <name> <message...>: fails with the command and what it printed.
fail_run() {
  local name=$1
  shift
  fail "README command: ${command_of[$name]}" "$@" "--- its output:" "$(cat "$out/$name")"
}

# expect_line <name> <line>: the run printed exactly this line.
expect_line() {
  grep -qxF -- "$2" "$out/$1" || fail_run "$1" "expected the line [$2]"
}

# expect_same <file> <expected file> <what>: equal bytes. Both are read once,
# so either may be a process substitution.
expect_same() {
  [ -e "$1" ] || fail "$3: $1 was not written"
  cat "$1" >"$work/got"
  cat "$2" >"$work/expected"
  cmp -s "$work/got" "$work/expected" ||
    fail "$3: not as expected (< got, > expected):" "$(diff -a "$work/got" "$work/expected" | head -n 20)"
}

# ---- Reading its results ----------------------------------------------------

# voxels <kerdal file>: its voxel values, one a line, in storage order, decoded
# from the runs as the README's "Making a model of your own" lays them out.
voxels() {
  local offset
  offset=$(grep -abo -m1 '^data$' "$1" | cut -d: -f1)
  [ -n "$offset" ] || fail "$1 has no data line"
  tail -c +$((offset + 6)) "$1" | od -An -v -tu1 | awk '
    { for (f = 1; f <= NF; ++f) byte[n++] = $f }
    END { for (r = 0; r + 1 < n; r += 2) for (c = 0; c < byte[r + 1]; ++c) print byte[r] }'
}

# set_count <voxel list>: how many voxels are set.
set_count() {
  awk '$1 != 0 { ++n } END { print n + 0 }' "$1"
}

# voxel_at <voxel list> <k> <j> <i>: the value at width k, height j, depth i
# of a 32^3 model (the examples' size).
voxel_at() {
  sed -n "$(((($4 * 32 + $3) * 32 + $2) + 1))p" "$1"
}

# expect_voxels <name> <voxel list> <"k j i value what">...: known voxels of
# the 32^3 result of run <name>.
expect_voxels() {
  local name=$1 list=$2 k j i want what got
  shift 2
  for case in "$@"; do
    read -r k j i want what <<<"$case"
    got=$(voxel_at "$list" "$k" "$j" "$i")
    [ "$got" = "$want" ] || fail_run "$name" "voxel ($k, $j, $i), $what, is $got, not $want"
  done
}

# expect_merge <name> <voxel list> <awk expression>: every voxel of the 32^3
# result of run <name> is the expression of the body's value b and the
# organ's value o there.
expect_merge() {
  paste "$out/body.voxels" "$out/organ.voxels" "$2" | awk '
    { b = $1; o = $2; want = '"$3"' }
    $3 != want { printf "voxel %d: body %d and organ %d gave %d, not %d\n", NR - 1, b, o, $3, want; bad = 1; exit }
    END { if (!bad && NR != 32768) { printf "%d voxels, not 32^3\n", NR; bad = 1 } exit bad }
  ' >"$out/$1.check" || fail_run "$1" "its result is not the merge the README states:" "$(cat "$out/$1.check")"
}

# ---- The scratch copy -------------------------------------------------------

for program in kerdal_merge examples/make_examples; do
  [ -x "$build/$program" ] || fail "$build/$program is missing: build the project first"
  ln -s "$build/$program" "$scratch/build/$program"
done
cp -r "$source_dir/examples" "$scratch/examples"
shipped=$source_dir/examples
voxels "$shipped/body.kerdal" >"$out/body.voxels"
voxels "$shipped/organ.kerdal" >"$out/organ.voxels"

# ---- Build and run ----------------------------------------------------------

set_up='scripts/install-deps.sh && cmake --workflow --preset release && '
run_command=$(readme_block 'Build and run' 1)
[[ $run_command == "$set_up"* ]] ||
  fail "the README's run command no longer begins with its set-up steps [$set_up]:" "$run_command" \
    "this check skips exactly those steps; change it together with them"
merge_command=${run_command#"$set_up"}

# The programs stand in build/ because the release preset builds there.
cat >"$work/release_dir.cmake" <<'EOF'
file(READ "${PRESETS}" json)
string(JSON count LENGTH "${json}" configurePresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" configurePresets ${i} name)
  if(name STREQUAL "release")
    string(JSON dir GET "${json}" configurePresets ${i} binaryDir)
    message("${dir}")
  endif()
endforeach()
EOF
release_dir=$(cmake -DPRESETS="$source_dir/CMakePresets.json" -P "$work/release_dir.cmake" 2>&1)
[ "$release_dir" = '${sourceDir}/build' ] ||
  fail "the release preset builds in [$release_dir], the README and this check in build/"

readme_says 'Everything the program reports goes to standard output.'
readme_says '`Writing merged voxels to [..]` names the name you asked for'
readme_says 'the one in the line `VoxelFile::write_file(..)`'
readme_says 'a 32^3 body labelled 1, with a bone labelled 2, and an organ labelled 1'
readme_says 'run the command again and the result goes to `build/merged_1.kerdal`, then `build/merged_2.kerdal`'

run merge "$merge_command"
expect_line merge 'Writing merged voxels to [build/merged.kerdal]'
expect_line merge '       dimensions (w x h x d): 32 x 32 x 32'
expect_line merge '  voxel values seen: 0 1 2 '
expect_line merge '  voxel values seen: 0 1 '
expect_line merge 'VoxelFile::write_file(build/merged.kerdal)'
voxels "$scratch/build/merged.kerdal" >"$out/merged.voxels"
expect_merge merge "$out/merged.voxels" 'o == 0 ? b : (b == 0 ? o : 1)'
merged_set=$(set_count "$out/merged.voxels")
grep -q "^Wrote $merged_set set voxels out of 32768, in " "$out/merge" ||
  fail_run merge "expected a line 'Wrote $merged_set set voxels out of 32768, in ..'"

for counter in 1 2; do
  run "merge_$counter" "$merge_command"
  expect_line "merge_$counter" "Writing merged voxels to [build/merged.kerdal]"
  expect_line "merge_$counter" "VoxelFile::write_file(build/merged_$counter.kerdal)"
  expect_same "$scratch/build/merged_$counter.kerdal" "$scratch/build/merged.kerdal" "run $((counter + 1)) of the run command"
done

readme_says 'Add `-t txt` to get the result as text (`build/merged.txt`): the kerdal header, then one line per row of voxels'
readme_says 'the voxel count as its byte figure'
run merge_txt "$merge_command -t txt"
expect_line merge_txt 'VoxelFile::write_file(build/merged.txt)'
expect_line merge_txt "Wrote $merged_set set voxels out of 32768, in 32768 bytes"
txt=$scratch/build/merged.txt
expect_same <(sed '/^data$/q' "$txt") <(sed '/^data$/q' "$scratch/build/merged.kerdal") "the header of build/merged.txt"
sed '1,/^data$/d' "$txt" >"$out/merged.rows"
if [ "$(wc -l <"$out/merged.rows")" -ne 1024 ] || grep -qvx '[0-9]\{32\}' "$out/merged.rows"; then
  fail "build/merged.txt does not hold 32 x 32 rows of 32 digits after its header"
fi
expect_same <(fold -w1 "$out/merged.rows") "$out/merged.voxels" "the voxels of build/merged.txt"

# ---- Merging your own models ------------------------------------------------

readme_says "the body's tissue 2, its bone 3, the organ 4 where it lies outside the body, and 1 (the overlap value) where organ and body overlap"
readme_says 'the console line `voxel values seen:` of each input shows them'
map_command=$(readme_block 'Merging your own models' 1)
run map "$map_command"
expect_line map 'VoxelFile::write_file(build/labelled.kerdal)'
voxels "$scratch/build/labelled.kerdal" >"$out/labelled.voxels"
# Clear, organ outside the body, overlap, tissue, bone.
expect_merge map "$out/labelled.voxels" 'b == 0 ? (o == 0 ? 0 : 4) : (o == 0 ? b + 1 : 1)'
expect_same <(sort -nu "$out/labelled.voxels") <(printf '%s\n' 0 1 2 3 4) "the values of build/labelled.kerdal"

# Voxels whose shape examples/make_examples.cpp fixes: the body's centre, the
# bone's axis, the organ's centre (inside the body) and its end outside it.
expect_voxels map "$out/labelled.voxels" '16 16 16 2 body tissue' '22 16 16 3 bone' \
  '8 13 18 1 overlap' '2 13 18 4 organ outside the body' '0 0 0 0 clear corner'

# A map value keeps its low 8 bits, as -ov does, and 0 clears: tissue 1 is
# mapped to 300, the bone and the organ to 0, the overlap is 556.
readme_says 'Map values take their low 8 bits as `-ov` does (300 is stored as 44'
run map_low_bits './build/kerdal_merge examples/body.kerdal examples/organ.kerdal -o build/low_bits.kerdal -map 1:300,2:0 1:0 -ov 556'
voxels "$scratch/build/low_bits.kerdal" >"$out/low_bits.voxels"
expect_same <(sort -nu "$out/low_bits.voxels") <(printf '%s\n' 0 44) "the values of build/low_bits.kerdal"
expect_voxels map_low_bits "$out/low_bits.voxels" '16 16 16 44 body tissue' '22 16 16 0 bone' \
  '8 13 18 44 overlap' '2 13 18 0 organ outside the body'

# ---- Making a model of your own ---------------------------------------------

readme_says '`build/a.kerdal` holds the rows 1 1 1 and 0 0 2, `build/b.kerdal` the rows 0 0 0 and 5 5 5'
readme_says '`build/ab.txt` ends in the rows `111` and `551`'
by_hand=$(readme_block 'Making a model of your own' 2)
run by_hand "$by_hand"
expect_same <(voxels "$scratch/build/a.kerdal") <(printf '%s\n' 1 1 1 0 0 2) "the voxels of build/a.kerdal"
expect_same <(voxels "$scratch/build/b.kerdal") <(printf '%s\n' 0 0 0 5 5 5) "the voxels of build/b.kerdal"
expect_line by_hand 'VoxelFile::write_file(build/ab.txt)'
expect_line by_hand 'Wrote 6 set voxels out of 6, in 6 bytes'
expect_same <(tail -n 2 "$scratch/build/ab.txt") <(printf '%s\n' 111 551) "the last rows of build/ab.txt"

# The generator writes the shipped models: into an existing folder, over the
# old ones in examples/, and into the current folder without an argument.
generator=./build/examples/make_examples
readme_says "\`$generator <folder>\` writes \`body.kerdal\` and \`organ.kerdal\` into an existing folder"
readme_says "\`$generator examples\` writes the shipped models anew (it removes the old ones first)"
readme_says 'without an argument it writes them into the current folder'
mkdir "$scratch/folder"
run make_examples_folder "$generator folder"
echo 'an old model' >"$scratch/examples/body.kerdal"
echo 'an old model' >"$scratch/examples/organ.kerdal"
run make_examples_anew "$generator examples"
run make_examples_here "$generator"
for folder in folder examples .; do
  for model in body organ; do
    expect_same "$scratch/$folder/$model.kerdal" "$shipped/$model.kerdal" "$model.kerdal that make_examples wrote into $folder"
  done
done

# ---- Run all tests ----------------------------------------------------------

test_command=$(readme_block 'Run all tests' 1)
grep -qxF -- "$test_command" "$source_dir/.ci/run" ||
  fail "README's test command is not a line of .ci/run, which says it runs it: $test_command"

echo "check-readme: the README's commands give what it says"
