# Sourced by the soak scripts: samples a running host process until it ends.
#
#     sample_host PID OUT SECONDS
#
# Every SECONDS writes a row to OUT/samples.tsv: seconds since the start, frames delivered (the frame of the
# last event in OUT/events.jsonl, plus one), resident memory in kB, threads and open descriptors.
sample_host() {
  local pid=$1 out=$2 every=$3 started rss threads fds frame
  started=$(date +%s)
  printf 'seconds\tframes\trss_kb\tthreads\tdescriptors\n' >"$out/samples.tsv"
  while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    threads=$(awk '/^Threads/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    fds=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
    # Every frame the detector takes gives a target list, so the last event's frame is the one delivered.
    frame=$({ tail -n 2 "$out/events.jsonl" | grep -o '"frame":[0-9]*' || true; } | tail -n 1 | cut -d: -f2)
    [ -n "$rss" ] && printf '%s\t%s\t%s\t%s\t%s\n' "$(($(date +%s) - started))" "$((${frame:--1} + 1))" "$rss" \
      "$threads" "$fds" >>"$out/samples.tsv"
    sleep "$every"
  done
}
