#!/usr/bin/env python3
"""Compares tavrin-cli's readings of a folder of MP3 files with an oracle file.

Usage: compare-corpus.py TAVRIN_CLI CORPUS_DIR [ORACLE.jsonl]

The oracle holds, per file, what mutagen and TagLib read. Prints each file where
Title, Artist, Album or length differ from both readers, for a person to judge.
"""
import json
import os
import subprocess
import sys


def oracle_values(entry):
    """Candidate (title, artist, album, seconds) readings from each oracle reader."""
    out = []
    tl = entry.get("taglib") or {}
    t2 = tl.get("id3v2") or {}
    tlm = tl.get("mpeg") or {}
    out.append(("taglib", t2.get("title"), t2.get("artist"), t2.get("album"),
                (tlm.get("length_ms") or 0) / 1000.0))
    mu = entry.get("mutagen") or {}
    m2 = mu.get("id3v2") or {}
    mm = mu.get("mpeg") or {}
    first = lambda k: (m2.get(k) or [None])[0]
    out.append(("mutagen", first("TIT2"), first("TPE1"), first("TALB"), mm.get("length") or 0))
    return out


def main():
    cli, corpus = sys.argv[1], sys.argv[2]
    oracle_path = sys.argv[3] if len(sys.argv) > 3 else os.path.join(corpus, "ORACLE.jsonl")
    oracle = {}
    with open(oracle_path, encoding="utf-8") as f:
        for line in f:
            e = json.loads(line)
            oracle[e["file"]] = e
    names = sorted(n for n in os.listdir(corpus) if n.lower().endswith((".mp3", ".mp2")))
    res = subprocess.run([cli, "info", "--json"] + [os.path.join(corpus, n) for n in names],
                         capture_output=True, text=True)
    ours = {os.path.basename(json.loads(l)["path"]): json.loads(l) for l in res.stdout.splitlines()}
    differ = 0
    for n in names:
        o = ours[n]
        mine = (o["tag"]["Title"], o["tag"]["Artist"], o["tag"]["Album"], o["stream"]["Duration"])
        notes = []
        for reader, title, artist, album, secs in oracle_values(oracle.get(n, {})):
            d = []
            for field, a, b in (("Title", mine[0], title), ("Artist", mine[1], artist),
                                ("Album", mine[2], album)):
                if (a or "") != (b or ""):
                    d.append(f"{field} {a!r} vs {b!r}")
            if secs and abs(mine[3] - secs) > 1:
                d.append(f"length {mine[3]} vs {secs:.2f}")
            notes.append((reader, d))
        if all(d for _, d in notes):
            differ += 1
            print(n)
            for reader, d in notes:
                print(f"  {reader}: " + "; ".join(d))
    print(f"{differ} of {len(names)} files differ from every oracle reader")


if __name__ == "__main__":
    main()
