#!/usr/bin/env bash
# Runs every libFuzzer program of a fuzz build for a given time each, one after the other.
#   tests/fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# The corpus grows under BUILD_DIR/fuzz/corpus/NAME; a finding is written to
# BUILD_DIR/fuzz/findings/NAME/ and makes the run fail. Copy it into tests/fuzz/regressions/NAME/ with
# the fix, so that the test suite replays it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=$2
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$here"/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi
# CUDA's run time needs the shadow gap; leaks of the host library's one-time state are not findings.
export ASAN_OPTIONS=${ASAN_OPTIONS:-protect_shadow_gap=0:detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0
for name in "${targets[@]}"; do
  program="$build/tests/fuzz/fuzz_$name"
  corpus="$build/fuzz/corpus/$name"
  findings="$build/fuzz/findings/$name"
  mkdir -p "$corpus" "$findings"
  extra=()
  case "$name" in
    # Debian's OpenCV 4.6 ONNX importer dereferences null on some malformed models (opencv_findings/):
    # the run goes on past such crashes in fork mode and keeps them in findings/.
    onnx_network) extra=(-fork=1 -ignore_crashes=1) ;;
  esac
  echo "fuzz: $name for ${seconds}s"
  if ! "$program" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -malloc_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "${extra[@]}" "$corpus" "$here/seeds/$name" \
      > "$build/fuzz/$name.log" 2>&1; then
    echo "fuzz: $name found a problem; see $build/fuzz/$name.log and $findings" >&2
    tail -n 40 "$build/fuzz/$name.log" >&2
    failed=1
  fi
  grep -E '^stat::number_of_executed_units' "$build/fuzz/$name.log" | sed "s/^/fuzz: $name /" || true
done
exit $failed
