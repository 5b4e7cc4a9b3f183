#!/usr/bin/env bash
# Runs clang-tidy over the C++ sources changed against a base revision, with the compile commands of
# a configured build tree. Usage: tidy.sh <build dir> <base revision>
# A base of `all` checks every C++ source the build compiles in the project's own folders, in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:?build directory}
BASE=${2:?base revision}

if [ "$BASE" = all ]; then
  # CUDA sources are left out: clang-tidy cannot parse them here. platform/ holds the stand-ins.
  mapfile -t CHECK < <(/usr/bin/python3 - "$BUILD/compile_commands.json" "$(pwd -P)" <<'EOF'
import json, os, re, sys
database, root = sys.argv[1], sys.argv[2]
own = re.compile(re.escape(root) + r'/(platecore|lpr_plugin|host|ZktFramework|tools|bench|tests)/.*\.cpp$')
files = {os.path.normpath(os.path.join(e['directory'], e['file'])) for e in json.load(open(database))}
print('\n'.join(sorted(f for f in files if own.match(f))))
EOF
  )
  if [ ${#CHECK[@]} -eq 0 ]; then
    echo "tidy: $BUILD compiles no source of the project" >&2
    exit 1
  fi
  echo "tidy: ${#CHECK[@]} file(s) on $(nproc) jobs"
  # One clang-tidy a file; its output is shown only when it finds something.
  export BUILD
  if ! printf '%s\0' "${CHECK[@]}" | xargs -0 -n 1 -P "$(nproc)" bash -c \
    'out=$(clang-tidy -p "$BUILD" --quiet "$1" 2>&1) || { printf "%s\n" "$out"; exit 1; }' tidy; then
    echo "tidy: findings above" >&2
    exit 1
  fi
  echo "tidy: clean"
  exit 0
fi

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
