#!/usr/bin/env bash
# Soak run of the plug-in with vehicle recognition on: the host program reads the sample video through the
# plug-in again and again (200 passes of 500 frames = 100,000 frames by default) with the project's plate
# networks and the test kit's vehicle attribute networks, on the CPU, at a camera's pace in simulated time:
# each frame's host time is 40 ms after the one before (the video's 25 frames a second, going on from pass to
# pass), and the host delivers the next frame as soon as the detector has taken the last one.
#
#     bench/plugin_vehicle_soak.sh [BUILD_DIR] [PASSES] [SAMPLE_SECONDS]
#
# Every SAMPLE seconds it records the host's resident memory, threads and open descriptors and the frames
# delivered. At the end it fits a line to the memory after the warm-up (the first WARM_UP frames, 10,000 by
# default) and writes its slope.
#
# Writes BUILD_DIR/vehicle_soak/: samples.tsv (seconds, frames delivered, RSS kB, threads, descriptors),
# events.jsonl, host.log and summary.txt.
set -euo pipefail
. "$(dirname "$0")/soak_sampling.sh"
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
PASSES=${2:-200}
SAMPLE=${3:-10}
WARM_UP=${WARM_UP:-10000}
OUT=$BUILD/vehicle_soak
HOST=$BUILD/host/zorvan_host
PLUGIN=$BUILD/lpr_plugin/liblpr_plugin.so
VIDEO=$BUILD/tests/e2e/samples/video/sample_720p.avi
PLATES=$BUILD/tests/e2e/networks        # models/networks as the end-to-end tests stage them
VEHICLES=$BUILD/vehicle_networks         # the test kit's vehicle attribute networks
START_TIME=1664884800000
for need in "$HOST" "$PLUGIN" "$VIDEO" "$PLATES/onnx" "$VEHICLES/onnx"; do
  [ -e "$need" ] || { echo "vehicle soak: $need missing; build the tree first (cmake --build build)" >&2; exit 1; }
done

# The plug-in folder: the plate networks, and the vehicle attribute networks beside them (the plate
# networks' own corner network wins where both have one).
rm -rf "$OUT"
NETWORKS=$OUT/plugin/ZorvanSdk/ZorvanNetworks
for kind in onnx synet; do
  mkdir -p "$NETWORKS/$kind"
  for file in "$PLATES/$kind"/* "$VEHICLES/$kind"/*; do
    [ -e "$NETWORKS/$kind/$(basename "$file")" ] || ln -s "$file" "$NETWORKS/$kind/"
  done
done

"$HOST" --plugin "$PLUGIN" --plugin-dir "$OUT/plugin" --detector LprDetector_Zorvan --video "$VIDEO" \
  --start-time "$START_TIME" --repeat "$PASSES" --log-level 1 \
  --set mode=CPU --set country_1=Russia --set country_2=Germany --set minPlateAR=50 \
  --set enableVehicleRecognition=true \
  >"$OUT/events.jsonl" 2>"$OUT/host.log" &
pid=$!
sample_host "$pid" "$OUT" "$SAMPLE"
status=0
wait "$pid" || status=$?

/usr/bin/python3 - "$OUT" "$WARM_UP" <<'PY'
import json, sys
out, warm_up = sys.argv[1], int(sys.argv[2])
with open(f"{out}/samples.tsv") as table:
    next(table)
    samples = [tuple(int(v) for v in line.split("\t")) for line in table if line.strip()]
plates = vehicles = lists = 0
with open(f"{out}/events.jsonl") as events:
    for line in events:
        event = json.loads(line)
        if event.get("event") == "plateRecognized":
            plates += 1
            payload = json.loads(event.get("values", {}).get("Json", "{}") or "{}")
            vehicles += "VehicleBrand" in payload
        elif event.get("event") == "TargetList":
            lists += 1
after = [s for s in samples if s[1] > warm_up]
with open(f"{out}/summary.txt", "w") as summary:
    summary.write(f"{plates} plate events ({vehicles} with vehicle data), {lists} target lists\n")
    if len(after) >= 2:
        n = len(after)
        mx = sum(s[1] for s in after) / n
        my = sum(s[2] for s in after) / n
        sxx = sum((s[1] - mx) ** 2 for s in after)
        slope = sum((s[1] - mx) * (s[2] - my) for s in after) / sxx if sxx else 0.0
        summary.write(f"after {warm_up} frames ({n} samples, frames {after[0][1]} to {after[-1][1]}): RSS "
                      f"{min(s[2] for s in after) / 1024:.1f} to {max(s[2] for s in after) / 1024:.1f} MiB, "
                      f"slope {slope * 10000:.1f} kB per 10,000 frames, threads "
                      f"{min(s[3] for s in after)} to {max(s[3] for s in after)}, descriptors "
                      f"{min(s[4] for s in after)} to {max(s[4] for s in after)}\n")
    if samples:
        summary.write(f"{samples[-1][1]} frames delivered by the last sample, {samples[-1][0]} s\n")
PY
grep -h 'detector destroyed' "$OUT/host.log" >>"$OUT/summary.txt" || true
cat "$OUT/summary.txt"
echo "vehicle soak: host exit code $status; figures in $OUT/samples.tsv and $OUT/summary.txt"
exit "$status"
