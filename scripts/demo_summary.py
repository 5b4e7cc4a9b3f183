#!/usr/bin/python3
"""Summarises what the host program wrote: the plates read (one line per "plateRecognized" event) and,
given the sample video's ground truth, how many plates were read right.

    demo_summary.py EVENTS.jsonl [--truth sample_720p.json] [--start-time MS]

--start-time is the host time of the video's first frame (the host's --start-time); with it, times are
shown as seconds into the video and events are matched to the ground truth by time as well as text.
"""
import argparse
import datetime
import json
import sys

DIRECTIONS = {0: "-", 1: "down", 2: "up"}


def iso_to_ms(text):
    """Host time text (20221004T123456 or 20221004T123456.789000, UTC) to ms since 1970."""
    fmt = "%Y%m%dT%H%M%S.%f" if "." in text else "%Y%m%dT%H%M%S"
    moment = datetime.datetime.strptime(text, fmt).replace(tzinfo=datetime.timezone.utc)
    return round(moment.timestamp() * 1000)


def read_events(path):
    plates, lists, most_targets, malformed = [], 0, 0, 0
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.strip()
            if not line:
                continue
            try:
                event = json.loads(line)
            except json.JSONDecodeError:
                malformed += 1
                continue
            if event.get("event") == "TargetList":
                lists += 1
                targets = event.get("buffers", {}).get("TargetList", {}).get("targets", [])
                most_targets = max(most_targets, len(targets))
            elif event.get("event") == "plateRecognized":
                try:
                    payload = json.loads(event["values"]["Json"])
                    best = payload["Hypotheses"][0]
                    plates.append({
                        "text": best["PlateFull"],
                        "country": best["PlateCountry"],
                        "quality": best["OCRQuality"],
                        "begin": iso_to_ms(payload["TimeBegin"]),
                        "end": iso_to_ms(payload["TimeEnd"]),
                        "best": iso_to_ms(best["TimeBest"]),
                        "direction": DIRECTIONS.get(payload.get("Direction"), "?"),
                        "extras": {k: payload[k] for k in payload if k.startswith(("Vehicle", "Speed", "Headlights"))},
                    })
                except (KeyError, IndexError, TypeError, ValueError, json.JSONDecodeError):
                    malformed += 1
    return plates, lists, most_targets, malformed


def show_time(ms, start):
    if start is None:
        moment = datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc)
        return moment.strftime("%H:%M:%S.") + "%03d" % (ms % 1000)
    return "%.2f s" % ((ms - start) / 1000)


def compare(plates, truth, start):
    fps = truth.get("fps") or 25
    vehicles = truth.get("vehicles", [])
    print("\nAgainst the ground truth (%d plates):" % len(vehicles))
    used = set()
    right = 0
    in_view = 0
    for vehicle in vehicles:
        text = vehicle["text"]
        first, last = vehicle.get("first_frame"), vehicle.get("last_frame")
        window = None
        if start is not None and first is not None:
            slack = 2 * 1000 / fps
            window = (start + first * 1000 / fps - slack, start + last * 1000 / fps + slack)

        def overlaps(plate):
            return window is None or (plate["begin"] <= window[1] and plate["end"] >= window[0])

        exact = [i for i, p in enumerate(plates) if i not in used and p["text"] == text and overlaps(p)]
        if exact:
            used.add(exact[0])
            right += 1
            print("  %-10s read" % text)
            continue
        near = [i for i, p in enumerate(plates) if i not in used and window is not None and overlaps(p)]
        if near:
            used.add(near[0])
            print("  %-10s misread as %s" % (text, plates[near[0]]["text"]))
        elif last is not None and truth.get("frames") and last >= truth["frames"] - 1:
            # a live detector reports a plate once its track has ended
            in_view += 1
            print("  %-10s still in view when the video ends (its track has not ended, so a live detector"
                  " has nothing to report yet)" % text)
        else:
            print("  %-10s not reported" % text)
    extra = [plates[i]["text"] for i in range(len(plates)) if i not in used]
    reportable = len(vehicles) - in_view
    print("  %d of %d reportable plates read right%s" % (
        right, reportable, "; other reports: " + ", ".join(extra) if extra else ""))
    if in_view:
        print("  (a live detector reports a plate when its track ends; %d plate%s still in view at the end of"
              " the video %s not counted)" % (in_view, "" if in_view == 1 else "s", "is" if in_view == 1 else "are"))
    return right


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("events")
    parser.add_argument("--truth")
    parser.add_argument("--start-time", type=int)
    args = parser.parse_args()

    plates, lists, most_targets, malformed = read_events(args.events)
    print("%s: %d plate events, %d target lists (at most %d targets at once)%s"
          % (args.events, len(plates), lists, most_targets, ", %d malformed lines" % malformed if malformed else ""))
    if plates:
        print("\n  %-12s %-10s %7s  %-12s %-12s %-12s %s" % ("plate", "country", "quality", "first", "last", "best",
                                                          "direction"))
        for plate in plates:
            print("  %-12s %-10s %7s  %-12s %-12s %-12s %s%s" % (
                plate["text"], plate["country"], plate["quality"], show_time(plate["begin"], args.start_time),
                show_time(plate["end"], args.start_time), show_time(plate["best"], args.start_time),
                plate["direction"], "  " + json.dumps(plate["extras"]) if plate["extras"] else ""))
    if args.truth:
        with open(args.truth, encoding="utf-8") as f:
            compare(plates, json.load(f), args.start_time)
    return 0 if not malformed else 1


if __name__ == "__main__":
    sys.exit(main())
