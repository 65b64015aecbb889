#!/usr/bin/env bash
# Writes a short tagged MP3 of silence: make-demo.sh OUT [TITLE [TRACK [SECONDS [ARTIST]]]]
set -euo pipefail
out=$1
title=${2:-Intro}
track=${3:-3/12}
seconds=${4:-3}
artist=${5:-Orlune Demo}
mkdir -p "$(dirname "$out")"
head -c $((44100 * 2 * 2 * seconds)) /dev/zero |
  lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -b 128 - "$out" 2>/dev/null
id3v2 --id3v2-only -a "$artist" -A "First Light" -t "$title" -T "$track" -g 17 -y 2024 "$out"
