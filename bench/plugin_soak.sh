#!/usr/bin/env bash
# Soak run of the plug-in: the host program reads the sample video through the plug-in again and again
# (200 counted repetitions = 100,000 frames by default) with the project's networks on the CPU, as the
# demo does, at a camera's pace (FRAME_RATE frames a second; 25 is the video's own rate).
#
#     bench/plugin_soak.sh [BUILD_DIR] [REPETITIONS] [SAMPLE_SECONDS] [FRAME_RATE]
#
# The host delivers REPETITIONS + 2 passes of the video: a warm-up pass first (the engine is built
# while it runs and the plug-in skips frames until then), the counted repetitions, and a closing pass
# (the sample's last vehicle is still in view at the video's end; its event comes once its track closes
# in the next pass, and a track still open when the stream ends is not reported).
# Every SAMPLE seconds it records the host's resident memory, threads and open descriptors and the
# frames delivered. Events are put in the repetition of their own time (the host time goes on from one
# pass to the next), not of the frame being delivered when they were raised.
#
# Writes BUILD_DIR/soak/: samples.tsv (seconds, frames delivered, RSS kB, threads, descriptors),
# events.jsonl, host.log, repetitions.tsv (pass, role, plate events, target lists, plates as
# country:text) and summary.txt (whether every counted repetition raised the same plates).
set -euo pipefail
. "$(dirname "$0")/soak_sampling.sh"
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
REPETITIONS=${2:-200}
SAMPLE=${3:-10}
FRAME_RATE=${4:-25}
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
read -r FRAMES VIDEO_FPS < <(/usr/bin/python3 -c '
import cv2, sys
video = cv2.VideoCapture(sys.argv[1])
print(int(video.get(cv2.CAP_PROP_FRAME_COUNT)), video.get(cv2.CAP_PROP_FPS) or 25.0)' "$OUT/sample_720p.avi")
PASSES=$((REPETITIONS + 2))

"$HOST" --plugin "$PLUGIN" --detector LprDetector_Zorvan --video "$OUT/sample_720p.avi" \
  --start-time "$START_TIME" --repeat "$PASSES" --frame-rate "$FRAME_RATE" --log-level 0 \
  --set mode=CPU --set country_1=Russia --set country_2=Germany --set minPlateAR=50 \
  >"$OUT/events.jsonl" 2>"$OUT/host.log" &
pid=$!
sample_host "$pid" "$OUT" "$SAMPLE"
status=0
wait "$pid" || status=$?

/usr/bin/python3 - "$OUT" "$FRAMES" "$VIDEO_FPS" "$PASSES" "$START_TIME" "$FRAME_RATE" <<'PY'
import collections, json, sys
out, frames, fps, passes, start, rate = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), \
    int(sys.argv[5]), int(sys.argv[6])
interval = 1000.0 / fps
plates = [[] for _ in range(passes)]
lists = [0] * passes
first_list = None
with open(f"{out}/events.jsonl") as events:
    for line in events:
        event = json.loads(line)
        index = round((event.get("time", start) - start) / interval)
        repetition = min(max(index, 0) // frames, passes - 1)
        if event.get("event") == "plateRecognized":
            payload = json.loads(event.get("values", {}).get("Json", "{}") or "{}")
            for hypothesis in payload.get("Hypotheses", []):
                plates[repetition].append(f"{hypothesis.get('PlateCountry', '')}:{hypothesis.get('PlateFull', '')}")
        elif event.get("event") == "TargetList":
            lists[repetition] += 1
            if first_list is None:
                first_list = index

def role(r):
    return "warm-up" if r == 0 else "closing" if r == passes - 1 else "counted"

with open(f"{out}/repetitions.tsv", "w") as table:
    table.write("pass\trole\tplate_events\ttarget_lists\tplates\n")
    for r in range(passes):
        table.write(f"{r}\t{role(r)}\t{len(plates[r])}\t{lists[r]}\t{' '.join(sorted(plates[r]))}\n")

counted = range(1, passes - 1)
groups = collections.OrderedDict()
for r in counted:
    groups.setdefault((tuple(sorted(plates[r])), lists[r]), []).append(r)
samples = []
with open(f"{out}/samples.tsv") as table:
    next(table)
    samples = [tuple(int(v) for v in line.split("\t")) for line in table if line.strip()]
delivered = [s for s in samples if s[1] > frames]
paces = [(b[1] - a[1]) / (b[0] - a[0]) for a, b in zip(delivered, delivered[1:]) if b[0] > a[0]]
with open(f"{out}/summary.txt", "w") as summary:
    summary.write(f"warm-up pass: first frame taken by the detector {first_list}, "
                  f"{len(plates[0])} plate events, {lists[0]} target lists of {frames} frames\n")
    for (texts, count), members in groups.items():
        shown = ", ".join(str(m) for m in members) if len(members) <= 20 else f"{members[0]} to {members[-1]}"
        summary.write(f"{len(members)} of {len(counted)} counted repetitions ({shown}): {len(texts)} plate events, "
                      f"{count} target lists: {' '.join(texts)}\n")
    summary.write(f"same events in every counted repetition: {'yes' if len(groups) == 1 else 'no'}\n")
    summary.write(f"every frame of the counted repetitions taken: "
                  f"{'yes' if all(lists[r] == frames for r in counted) else 'no'}\n")
    if paces:
        summary.write(f"delivery between samples after the warm-up: {min(paces):.1f} to {max(paces):.1f} frames a "
                      f"second (asked: {rate})\n")
    rss = [s[2] for s in delivered]
    if rss:
        summary.write(f"after the warm-up: RSS {min(rss) // 1024} to {max(rss) // 1024} MiB, threads "
                      f"{min(s[3] for s in delivered)} to {max(s[3] for s in delivered)}, descriptors "
                      f"{min(s[4] for s in delivered)} to {max(s[4] for s in delivered)}\n")
PY
cat "$OUT/summary.txt"
echo "soak: host exit code $status; figures in $OUT/samples.tsv, $OUT/repetitions.tsv and $OUT/summary.txt"
exit "$status"
