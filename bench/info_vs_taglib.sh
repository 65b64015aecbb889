#!/usr/bin/env bash
# Times `tavrin-cli info --json` against a TagLib program reading the same tag
# fields and audio properties, each as one whole process over the same files.
#
#   bench/info_vs_taglib.sh [BUILD_DIR] [FILES]
#
# BUILD_DIR is a Release build with -DTAVRIN_BUILD_BENCH=ON (default:
# build-readers-bench beside this script's folder). The corpus goes to
# $TAVRIN_BENCH_DIR/readers (default: BUILD_DIR/bench-corpus/readers) and is
# reused when present. Uses hyperfine when installed, else a timed loop.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-readers-bench}
count=${2:-2000}
cli=$build/cli/tavrin-cli
peer=$build/bench/taglib_info
maker=$build/bench/make_corpus
for tool in "$cli" "$peer" "$maker"; do
    [[ -x $tool ]] || { echo "missing $tool: build with -DTAVRIN_BUILD_BENCH=ON" >&2; exit 1; }
done

corpus=${TAVRIN_BENCH_DIR:-$build/bench-corpus}/readers
list=$(mktemp)
trap 'rm -f "$list"' EXIT
"$maker" "$corpus" "$count" > "$list"
mapfile -t files < "$list"
n=${#files[@]}
echo "corpus: $n files in $corpus"
# Warm the page cache so both programs read from memory.
cat "${files[@]}" > /dev/null

runs=${RUNS:-10}
if command -v hyperfine > /dev/null; then
    json=$(mktemp)
    trap 'rm -f "$list" "$json"' EXIT
    # The file list goes through xargs -a so the command line hyperfine holds stays short.
    hyperfine --warmup 2 --runs "$runs" --style basic --export-json "$json" \
        -n tavrin-cli "xargs -a $list $cli info --json > /dev/null" \
        -n taglib "xargs -a $list $peer > /dev/null"
    read -r ours theirs < <(python3 -c '
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
print(r["tavrin-cli"], r["taglib"])' "$json")
else
    time_it() {
        local best=
        for ((i = 0; i < runs; i++)); do
            local t0 t1
            t0=$(date +%s%N)
            "$@" > /dev/null
            t1=$(date +%s%N)
            local d=$((t1 - t0))
            [[ -z $best || $d -lt $best ]] && best=$d
        done
        echo "$best"
    }
    ours=$(time_it "$cli" info --json "${files[@]}")
    theirs=$(time_it "$peer" "${files[@]}")
    ours=$(python3 -c "print($ours / 1e9)")
    theirs=$(python3 -c "print($theirs / 1e9)")
fi
python3 -c '
import sys
ours, theirs, n = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
print(f"tavrin-cli info --json: {ours / n * 1e6:8.2f} us/file")
print(f"TagLib (taglib_info):   {theirs / n * 1e6:8.2f} us/file")
print(f"ratio TagLib / tavrin:  {theirs / ours:8.2f}x")' "$ours" "$theirs" "$n"
