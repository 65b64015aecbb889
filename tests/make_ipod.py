#!/usr/bin/python3
"""Makes an iPod folder for the window's smoke run: the marker file and a
library of real MP3 files (copies of one lame-made song) under F00..F09, each
tagged by mutagen with its own title, artist, album and track.

Usage: make_ipod.py ROOT SOURCE_MP3 COUNT
"""
import os
import shutil
import sys

import mutagen.id3 as id3

ARTISTS = ["Aurora Vale", "The Lanterns", "Mirelle", "Kestrel Drive", "Noor & Ives", "Öresund",
           "Saltmarsh", "東京スカイ", "Velvet Harbour", "Wren"]
ALBUMS = ["First Light", "Harbour Songs", "Night Trains", "Paper Moons", "Tidewater"]
WORDS = ["Intro", "Northern", "Glass", "River", "Echoes", "Lantern", "Summer", "Static", "Hollow",
         "Letters", "Ember", "Drift", "Signal", "Orchard", "Morning", "Cinder"]


def main():
    root, source, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(os.path.join(root, "iPod_Control", "iTunes"), exist_ok=True)
    with open(os.path.join(root, "iPod_Control", "iTunes", "iTunesDB"), "wb") as f:
        f.write(b"mhbd")
    for i in range(count):
        folder = os.path.join(root, "iPod_Control", "Music", "F%02d" % (i % 10))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "%c%c%c%c.mp3" % tuple(chr(65 + (i // 26 ** k) % 26) for k in range(4)))
        shutil.copyfile(source, path)
        tags = id3.ID3()
        title = "%s %s" % (WORDS[i % len(WORDS)], WORDS[(i * 7 + 3) % len(WORDS)])
        tags.add(id3.TIT2(encoding=3, text=title))
        tags.add(id3.TPE1(encoding=3, text=ARTISTS[i % len(ARTISTS)]))
        tags.add(id3.TALB(encoding=3, text=ALBUMS[(i // 3) % len(ALBUMS)]))
        tags.add(id3.TRCK(encoding=3, text="%d/12" % (i % 12 + 1)))
        tags.add(id3.TCON(encoding=3, text=["Pop", "Rock", "Folk", "Electronic"][i % 4]))
        tags.save(path, v2_version=3)


if __name__ == "__main__":
    main()
