#!/usr/bin/env bash
# Writes a short tagged MP3 (three seconds of silence) to the path given.
set -euo pipefail
out=$1
mkdir -p "$(dirname "$out")"
head -c $((44100 * 2 * 2 * 3)) /dev/zero |
  lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 128 - "$out" 2>/dev/null
id3v2 --id3v2-only -a "Orlune Demo" -A "First Light" -t "Intro" -T 3/12 -g 17 -y 2024 "$out"
