#!/usr/bin/python3
"""Makes a demonstration iPod folder to try the program without an iPod: 40 real
MP3 files (lame) in iPod_Control/Music/F00..F09, tagged by mutagen with several
artists and albums and Unicode titles; one is VBR and one has no title, which the
song list leaves out (39 songs listed). Beside them, songs without ID3v2 titles that
View > Include Songs Without ID3 Titles brings in: an AAC and an Apple Lossless
song (ffmpeg) named by their MP4 tags, and an MP3 with only an ID3v1 tag that the
iPod's database names. The database (iTunesDB) names every titled song and holds
two playlists.

Usage: make-demo-ipod.py ROOT
"""
import os
import shutil
import subprocess
import sys
import tempfile

import mutagen.id3 as id3
import mutagen.mp4 as mp4
import struct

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


def record(kind, header_length, words, children=b"", count=None):
    """An iTunesDB record: kind, header length, total length (or a list's count),
    the given header words, then its children."""
    head = bytearray(header_length)
    head[0:4] = kind
    total = count if count is not None else header_length + len(children)
    struct.pack_into("<II", head, 4, header_length, total)
    for at, value in words:
        struct.pack_into("<I", head, at, value)
    return bytes(head) + children


def string_mhod(kind, text):
    data = text.encode("utf-16-le")
    body = struct.pack("<IIII", 1, len(data), 0, 0) + data
    return record(b"mhod", 24, [(12, kind)], body)


def itunes_db(tracks, playlists):
    """tracks: (id, path below the root, title, artist, album, genre, number, count,
    seconds); playlists: (name, master, track ids)."""
    mhits = b""
    for tid, path, title, artist, album, genre, number, count, seconds in tracks:
        location = ":" + path.replace("/", ":")
        strings = [(1, title), (2, location), (4, artist)]
        strings += [(3, album)] if album else []
        strings += [(5, genre)] if genre else []
        mhods = b"".join(string_mhod(k, t) for k, t in strings)
        mhits += record(b"mhit", 0x9C, [(12, len(strings)), (16, tid), (40, seconds * 1000),
                                        (44, number), (48, count)], mhods)
    mhyps = b""
    for name, master, ids in playlists:
        items = b"".join(
            record(b"mhip", 0x4C, [(12, 1), (24, tid)],
                   record(b"mhod", 24, [(12, 100)], struct.pack("<I", n) + bytes(16)))
            for n, tid in enumerate(ids))
        mhyp = bytearray(record(b"mhyp", 0x6C, [(12, 1), (16, len(ids))],
                                string_mhod(1, name) + items))
        mhyp[20] = 1 if master else 0
        mhyps += bytes(mhyp)
    track_set = record(b"mhsd", 0x60, [(12, 1)],
                       record(b"mhlt", 0x5C, [], count=len(tracks)) + mhits)
    list_set = record(b"mhsd", 0x60, [(12, 2)],
                      record(b"mhlp", 0x5C, [], count=len(playlists)) + mhyps)
    return record(b"mhbd", 0xBC, [(12, 1), (16, 0x19), (20, 2)], track_set + list_set)


def encode_mp4(out, codec, title, artist, album, genre, track):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=330:duration=4", "-c:a", codec, out], check=True)
    tags = mp4.MP4(out)
    tags["\xa9nam"], tags["\xa9ART"], tags["\xa9alb"] = [title], [artist], [album]
    tags["\xa9gen"] = [genre]
    tags["trkn"] = [track]
    tags.save()


def main():
    root = sys.argv[1]
    if os.path.exists(os.path.join(root, "iPod_Control")):
        shutil.rmtree(os.path.join(root, "iPod_Control"))
    os.makedirs(os.path.join(root, "iPod_Control", "iTunes"))
    with tempfile.TemporaryDirectory() as tmp:
        cbr, vbr = os.path.join(tmp, "cbr.mp3"), os.path.join(tmp, "vbr.mp3")
        encode(cbr, 4, False)
        encode(vbr, 5, True)
        songs = [(artist, album, genre, n + 1, len(titles), title)
                 for artist, album, genre, titles in ALBUMS for n, title in enumerate(titles)]
        songs.append(("Unknown", "", "", 1, 1, None))  # no title: the list leaves it out
        tracks = []  # what the iPod's database says of each song
        for i, (artist, album, genre, track, in_album, title) in enumerate(songs):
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
            tags.add(id3.TRCK(encoding=3, text="%d/%d" % (track, in_album)))
            tags.save(path, v2_version=3)
            if title is not None:
                tracks.append((100 + i, os.path.relpath(path, root).replace(os.sep, "/"), title,
                               artist, album, genre, track, in_album, 4))

        # Songs without an ID3v2 title: two named by their MP4 tags, one by the database.
        extra = os.path.join(root, "iPod_Control", "Music", "F10")
        os.makedirs(extra)
        encode_mp4(os.path.join(extra, "AACS.m4a"), "aac", "Harbour Lights (Live)",
                   "The Lanterns", "Live at the Pier", "Folk", (1, 2))
        encode_mp4(os.path.join(extra, "ALAC.m4a"), "alac", "Blue Hour (Lossless)", "Mirelle",
                   "Paper Moons", "Jazz", (4, 5))
        old = os.path.join(extra, "OLDT.mp3")
        shutil.copyfile(cbr, old)
        # Only an ID3v1 tag at the end, as old rippers wrote.
        with open(old, "ab") as f:
            f.write(b"TAG" + b"Old Tag Song".ljust(30, b"\0") + b"Aurora Vale".ljust(30, b"\0") +
                    b"First Light".ljust(30, b"\0") + b"2003" + bytes(29) + b"\x07" + b"\x0d")
        tracks.append((900, "iPod_Control/Music/F10/AACS.m4a", "Harbour Lights (Live)",
                       "The Lanterns", "Live at the Pier", "Folk", 1, 2, 4))
        tracks.append((901, "iPod_Control/Music/F10/ALAC.m4a", "Blue Hour (Lossless)", "Mirelle",
                       "Paper Moons", "Jazz", 4, 5, 4))
        tracks.append((902, "iPod_Control/Music/F10/OLDT.mp3", "Old Tag Song", "Aurora Vale",
                       "First Light", "Pop", 7, 7, 4))
        ids = [t[0] for t in tracks]
        playlists = [("Demo iPod", True, ids),
                     ("Road Trip", False, [ids[i] for i in (30, 31, 2, 40, 34, 41)]),
                     ("Quiet Evening", False, [900, 901, 902] + ids[22:26])]
        with open(os.path.join(root, "iPod_Control", "iTunes", "iTunesDB"), "wb") as f:
            f.write(itunes_db(tracks, playlists))
    listed = len(songs) - 1
    print("%d songs in %s: %d listed, %d with the songs without ID3 titles"
          % (len(songs) + 3, root, listed, listed + 3))


if __name__ == "__main__":
    main()
