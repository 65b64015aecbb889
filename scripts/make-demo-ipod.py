#!/usr/bin/python3
"""Makes a demonstration iPod folder to try the program without an iPod: 40 real
MP3 files (lame) in iPod_Control/Music/F00..F09, tagged by mutagen with several
artists and albums and Unicode titles; one is VBR and one has no title, which the
song list leaves out (39 songs listed).

Usage: make-demo-ipod.py ROOT
"""
import os
import shutil
import subprocess
import sys
import tempfile

import mutagen.id3 as id3

# artist, album, genre, titles
ALBUMS = [
    ("Aurora Vale", "First Light", "Pop",
     ["Intro", "Northern Glass", "Café au Lait", "Summer Static", "Letters Home", "Outro"]),
    ("Öresund", "Brücken", "Electronic",
     ["Øresundsbron", "Malmö Nights", "Über die Brücke", "Kattegat", "Ljus"]),
    ("東京スカイ", "夜の電車", "Rock",
     ["夜の電車", "桜", "雨のち晴れ", "Shinjuku 3AM", "星空"]),
    ("The Lanterns", "Harbour Songs", "Folk",
     ["Harbour Lights", "Saltmarsh", "The Ferryman's Daughter", "Tidewater", "Gulls", "Anchor"]),
    ("Mirelle", "Paper Moons", "Jazz",
     ["Señorita Luna", "Crème Brûlée", "Paper Moon", "Blue Hour", "Señales"]),
    ("Kestrel Drive", "Night Trains", "Rock",
     ["Ignition", "Motorway", "Ελευθερία", "Red Signal", "Last Train", "Home Again"]),
    ("Noor & Ives", "Orchard", "Electronic",
     ["Ember", "Drift", "Москва", "Cinder", "Orchard", "Morning"]),
]


def encode(out, seconds, vbr):
    pcm = b"".join(bytes([(i * 37) % 256, 0]) for i in range(2048)) * (44100 * seconds // 1024)
    mode = ["-V", "4"] if vbr else ["-b", "128"]
    subprocess.run(["lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed",
                    "--little-endian", "-m", "m", *mode, "-", out], input=pcm, check=True,
                   stderr=subprocess.DEVNULL)


def main():
    root = sys.argv[1]
    if os.path.exists(os.path.join(root, "iPod_Control")):
        shutil.rmtree(os.path.join(root, "iPod_Control"))
    os.makedirs(os.path.join(root, "iPod_Control", "iTunes"))
    with open(os.path.join(root, "iPod_Control", "iTunes", "iTunesDB"), "wb") as f:
        f.write(b"mhbd")
    with tempfile.TemporaryDirectory() as tmp:
        cbr, vbr = os.path.join(tmp, "cbr.mp3"), os.path.join(tmp, "vbr.mp3")
        encode(cbr, 4, False)
        encode(vbr, 5, True)
        songs = [(artist, album, genre, n + 1, len(titles), title)
                 for artist, album, genre, titles in ALBUMS for n, title in enumerate(titles)]
        songs.append(("Unknown", "", "", 1, 1, None))  # no title: the list leaves it out
        for i, (artist, album, genre, track, tracks, title) in enumerate(songs):
            folder = os.path.join(root, "iPod_Control", "Music", "F%02d" % (i % 10))
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, "D%03d.mp3" % i)
            shutil.copyfile(vbr if i == 7 else cbr, path)
            tags = id3.ID3()
            if title is not None:
                tags.add(id3.TIT2(encoding=3, text=title))
            tags.add(id3.TPE1(encoding=3, text=artist))
            if album:
                tags.add(id3.TALB(encoding=3, text=album))
            if genre:
                tags.add(id3.TCON(encoding=3, text=genre))
            tags.add(id3.TRCK(encoding=3, text="%d/%d" % (track, tracks)))
            tags.save(path, v2_version=3)
    print("%d songs in %s" % (len(songs), root))


if __name__ == "__main__":
    main()
