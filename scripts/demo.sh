#!/usr/bin/env bash
# The demo: the host program reads the sample video through the licence-plate plug-in with the project's
# networks, on the CPU, for Russian and German plates, and prints the plates it was told about.
#
#     scripts/demo.sh [BUILD_DIR]        (make demo builds first, then runs this)
#
# Writes BUILD_DIR/demo/: the sample video and its ground truth (made once), events.jsonl (one JSON line
# per event) and host.log.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
OUT=$BUILD/demo
HOST=$BUILD/host/zorvan_host
PLUGIN=$BUILD/lpr_plugin/liblpr_plugin.so
NETWORKS=$ROOT/models/networks
PYTHON=/usr/bin/python3
# 2022-10-04 12:00:00 UTC: the host time of the video's first frame.
START_TIME=1664884800000

fail() {
  echo "demo: $*" >&2
  exit 1
}

[ -x "$HOST" ] || fail "the host program is not built ($HOST); run make build"
[ -f "$PLUGIN" ] || fail "the plug-in is not built ($PLUGIN)"
[ -d "$NETWORKS/onnx" ] || [ -d "$NETWORKS/synet" ] ||
  fail "the project's networks are missing under $NETWORKS; make them with make models"

# The plug-in reads its networks from <plug-in folder>/ZorvanSdk/ZorvanNetworks (the build lays the link).
LINK=$(dirname "$PLUGIN")/ZorvanSdk/ZorvanNetworks
if [ ! -d "$LINK" ]; then
  mkdir -p "$(dirname "$LINK")"
  ln -sfn "$NETWORKS" "$LINK"
fi

mkdir -p "$OUT"
if [ ! -f "$OUT/sample_720p.avi" ] || [ ! -f "$OUT/sample_720p.json" ]; then
  echo "demo: making the sample video in $OUT"
  "$PYTHON" "$ROOT/models/make_sample_video.py" "$OUT"
fi

echo "demo: reading $OUT/sample_720p.avi (events in $OUT/events.jsonl, log in $OUT/host.log)"
status=0
"$HOST" --plugin "$PLUGIN" --detector LprDetector_Zorvan --video "$OUT/sample_720p.avi" \
  --start-time "$START_TIME" \
  --set mode=CPU --set country_1=Russia --set country_2=Germany --set minPlateAR=50 \
  >"$OUT/events.jsonl" 2>"$OUT/host.log" || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 20 "$OUT/host.log" >&2
  fail "the host program ended with code $status (see $OUT/host.log)"
fi

echo
"$PYTHON" "$ROOT/scripts/demo_summary.py" "$OUT/events.jsonl" --truth "$OUT/sample_720p.json" \
  --start-time "$START_TIME"
if ! grep -q '"plateRecognized"' "$OUT/events.jsonl"; then
  echo
  echo "demo: no plate was reported; the plug-in's last errors (all in $OUT/host.log):"
  { grep '^\[error\]' "$OUT/host.log" || true; } | sort | uniq -c | sort -rn | head -n 5
fi
