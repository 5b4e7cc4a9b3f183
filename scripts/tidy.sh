#!/usr/bin/env bash
# Runs clang-tidy over the C++ sources changed against a base revision, with the compile commands of
# a configured build tree. Usage: tidy.sh <build dir> <base revision>
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:?build directory}
BASE=${2:?base revision}

mapfile -t FILES < <(git diff --name-only --diff-filter=d "$(git merge-base "$BASE" HEAD)" -- '*.cpp' '*.cu'; \
                     git ls-files --others --exclude-standard -- '*.cpp' '*.cu')
if [ ${#FILES[@]} -eq 0 ]; then
  echo "tidy: no source changed against $BASE"
  exit 0
fi
# Only files the build compiles have compile commands.
CHECK=()
for file in "${FILES[@]}"; do
  if grep -q "\"file\": \"$PWD/$file\"" "$BUILD/compile_commands.json"; then CHECK+=("$file"); fi
done
if [ ${#CHECK[@]} -eq 0 ]; then
  echo "tidy: no changed source is compiled by $BUILD"
  exit 0
fi
echo "tidy: ${#CHECK[@]} file(s)"
clang-tidy -p "$BUILD" --quiet "${CHECK[@]}"
