#!/usr/bin/env bash
# Soak run of the plug-in: the host program reads the sample video through the plug-in again and again
# (200 times = 100,000 frames by default) with the project's networks on the CPU, as the demo does.
# Every SAMPLE seconds it records the host's resident memory, threads and open descriptors; at the end
# it counts the events of every repetition.
#
#     bench/plugin_soak.sh [BUILD_DIR] [REPETITIONS] [SAMPLE_SECONDS]
#
# Writes BUILD_DIR/soak/: samples.tsv (seconds, frames delivered, RSS kB, threads, descriptors),
# events.jsonl, host.log and repetitions.tsv (repetition, plate events, target lists, distinct plates).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
REPETITIONS=${2:-200}
SAMPLE=${3:-10}
OUT=$BUILD/soak
HOST=$BUILD/host/zorvan_host
PLUGIN=$BUILD/lpr_plugin/liblpr_plugin.so
START_TIME=1664884800000
mkdir -p "$OUT"
[ -x "$HOST" ] && [ -f "$PLUGIN" ] || { echo "soak: build zorvan_host and lpr_plugin first" >&2; exit 1; }
# The plug-in reads its networks from <plug-in folder>/ZorvanSdk/ZorvanNetworks, as in the demo.
LINK=$(dirname "$PLUGIN")/ZorvanSdk/ZorvanNetworks
if [ ! -d "$LINK" ]; then
  mkdir -p "$(dirname "$LINK")"
  ln -sfn "$ROOT/models/networks" "$LINK"
fi
if [ ! -f "$OUT/sample_720p.avi" ]; then
  /usr/bin/python3 "$ROOT/models/make_sample_video.py" "$OUT" >/dev/null
fi
FRAMES=$(/usr/bin/python3 -c 'import cv2,sys; print(int(cv2.VideoCapture(sys.argv[1]).get(cv2.CAP_PROP_FRAME_COUNT)))' \
  "$OUT/sample_720p.avi")

"$HOST" --plugin "$PLUGIN" --detector LprDetector_Zorvan --video "$OUT/sample_720p.avi" \
  --start-time "$START_TIME" --repeat "$REPETITIONS" --log-level 0 \
  --set mode=CPU --set country_1=Russia --set country_2=Germany --set minPlateAR=50 \
  >"$OUT/events.jsonl" 2>"$OUT/host.log" &
pid=$!
started=$(date +%s)
printf 'seconds\tframes\trss_kb\tthreads\tdescriptors\n' >"$OUT/samples.tsv"
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  threads=$(awk '/^Threads/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  fds=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
  frames=$({ grep -o 'host: [0-9]* frames delivered' "$OUT/host.log" || true; } | tail -n 1 | awk '{print $2}')
  [ -n "$rss" ] && printf '%s\t%s\t%s\t%s\t%s\n' "$(($(date +%s) - started))" "${frames:-0}" "$rss" "$threads" \
    "$fds" >>"$OUT/samples.tsv"
  sleep "$SAMPLE"
done
status=0
wait "$pid" || status=$?

/usr/bin/python3 - "$OUT/events.jsonl" "$FRAMES" "$REPETITIONS" >"$OUT/repetitions.tsv" <<'PY'
import json, sys
path, frames, repetitions = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
plates = [0] * repetitions
lists = [0] * repetitions
texts = [set() for _ in range(repetitions)]
with open(path) as events:
    for line in events:
        event = json.loads(line)
        frame = event.get("frame", -1)
        repetition = min(max(frame, 0) // frames, repetitions - 1)
        if event.get("event") == "plateRecognized":
            plates[repetition] += 1
            payload = json.loads(event.get("values", {}).get("Json", "{}") or "{}")
            for hypothesis in payload.get("Hypotheses", []):
                texts[repetition].add(str(hypothesis.get("PlateFull", "")))
        elif event.get("event") == "TargetList":
            lists[repetition] += 1
print("repetition\tplate_events\ttarget_lists\tplates")
for r in range(repetitions):
    print(f"{r + 1}\t{plates[r]}\t{lists[r]}\t{' '.join(sorted(texts[r]))}")
PY
echo "soak: host exit code $status; figures in $OUT/samples.tsv and $OUT/repetitions.tsv"
exit "$status"
