#!/usr/bin/env bash
# Runs every libFuzzer program of a fuzz build for a given time each, as many at once as there are cores.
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
# Scratch files of the targets stay in the build tree (a crashing job cannot remove its own).
export TMPDIR="$(cd "$build" && pwd)/fuzz/tmp"
mkdir -p "$TMPDIR"
# CUDA's run time needs the shadow gap; leaks of the host library's one-time state are not findings.
export ASAN_OPTIONS=${ASAN_OPTIONS:-protect_shadow_gap=0:detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Replays each crash kept in DIR (crash-*, leak-*) and sorts it by the first stack frame that names
# either a system library (OpenCV, protobuf: moved to DIR/system/) or a source line of ours (left in
# place: a finding). Sanitizer interceptors such as memcpy name neither and are skipped.
judge_crashes() {
  local program=$1 dir=$2 verdict=0 input report where
  mkdir -p "$dir/system"
  for input in "$dir"/crash-* "$dir"/leak-*; do
    [ -e "$input" ] || continue
    report=$("$program" "$input" 2>&1 || true)
    where=$(printf '%s\n' "$report" | grep -E '^ +#[0-9]+ ' | grep -v 'compiler-rt' |
      grep -m1 -oE 'lib(opencv|protobuf)[a-z_]*\.so|/[^ ]+\.(cpp|cc|cu|h|hpp):[0-9]+' || true)
    case "$where" in
      lib*.so) mv "$input" "$dir/system/" ;;
      *)
        echo "fuzz: $(basename "$input") crashes in ${where:-an unknown place}" >&2
        verdict=1
        ;;
    esac
  done
  return $verdict
}

# One target for its time; prints its summary at once when it ends, and fails on a finding.
fuzz_one() {
  local name=$1 program corpus findings log status=0 forked=0 summary stats
  local extra=()
  program="$build/tests/fuzz/fuzz_$name"
  corpus="$build/fuzz/corpus/$name"
  findings="$build/fuzz/findings/$name"
  log="$build/fuzz/$name.log"
  mkdir -p "$corpus" "$findings"
  rm -f "$log.judged"
  case "$name" in
    # Debian's OpenCV 4.6 ONNX importer crashes on some malformed models (opencv_findings/): the run
    # goes on past crashes in fork mode, and each crash is then judged by where it happened.
    onnx_network)
      extra=(-fork=1 -ignore_crashes=1)
      forked=1
      ;;
  esac
  "$program" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -malloc_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "${extra[@]}" "$corpus" "$here/seeds/$name" \
    > "$log" 2>&1 || status=$?
  if [ $forked -eq 1 ]; then
    # Fork mode exits with the last job's code, so its status says nothing: the run must have
    # reached its end, and every crash it kept must lie in a system library.
    status=0
    grep -q '^INFO: exiting:' "$log" || status=1
    judge_crashes "$program" "$findings" 2>>"$log.judged" || status=1
  fi
  summary="fuzz: $name for ${seconds}s"
  stats=$(grep -E '^stat::number_of_executed_units' "$log" | sed "s/^/fuzz: $name /" || true)
  [ -z "$stats" ] || summary+=$'\n'"$stats"
  if [ $status -ne 0 ]; then
    summary+=$'\n'"fuzz: $name found a problem; see $log and $findings"
    [ ! -s "$log.judged" ] || summary+=$'\n'"$(cat "$log.judged")"
    summary+=$'\n'"$(tail -n 40 "$log")"
  fi
  printf '%s\n' "$summary"
  return $status
}

failed=0
running=0
for name in "${targets[@]}"; do
  if [ $running -ge "$(nproc)" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$name" &
  running=$((running + 1))
done
while [ $running -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
