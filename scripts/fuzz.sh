#!/usr/bin/env bash
# Runs each fuzzer on its corpus in fuzz/corpus/NAME (grown from fuzz/seeds), then merges
# what found new coverage back into that folder: commit it to keep the ground gained.
# A crash prints the fuzzer's whole report and fails.
# Usage: scripts/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
status=0
for fuzzer in read_song_tag read_stream_info read_mp4 read_itunesdb read_otg_playlist read_play_counts \
    read_artwork_db name_template; do
  corpus=fuzz/corpus/$fuzzer
  mkdir -p "$corpus"
  work=$(mktemp -d)
  log=$(mktemp)
  before=$(find "$corpus" -type f | wc -l)
  # New inputs go to the scratch folder; the committed corpus and the seeds are read only.
  if "$build/fuzz/${fuzzer}_fuzzer" -max_total_time="$seconds" -malloc_limit_mb=16 \
      -rss_limit_mb=1024 -max_len=65536 -print_final_stats=1 -artifact_prefix="$work/" \
      "$work" "$corpus" fuzz/seeds >"$log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log" |
      sed "s/^/$fuzzer: /"
    "$build/fuzz/${fuzzer}_fuzzer" -merge=1 "$corpus" "$work" >/dev/null 2>&1
    after=$(find "$corpus" -type f | wc -l)
    echo "$fuzzer: corpus $before -> $after inputs"
    [[ $after -gt $before ]] && echo "$fuzzer: new coverage in $corpus; commit it to keep it"
  else
    echo "== $fuzzer failed; its whole report:"
    cat "$log"
    for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
      [[ -e $crash ]] && { echo "input $crash:"; xxd "$crash" | head -n 40; }
    done
    status=1
  fi
  rm -rf "$work" "$log"
done
exit $status
