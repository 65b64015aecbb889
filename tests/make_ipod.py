#!/usr/bin/python3
"""Makes the iPod folders and songs of the script tests and of `make demo`:
real MP3 files encoded by lame and tagged by mutagen (where a mode names
ffmpeg or bytes written here, those), under iPod_Control/Music/Fnn with
iPod_Control/iTunes/iTunesDB beside them.

  make_ipod.py song OUT [TITLE [TRACK [SECONDS [ARTIST]]]]
      One tagged MP3 of silence (128 kbit/s CBR, ID3v2.3: artist "Orlune Demo",
      album "First Light", title "Intro", track 3/12, genre Rock, year 2024).
  make_ipod.py songs ROOT PATH TITLE TRACK SECONDS [PATH TITLE TRACK SECONDS]...
      An iPod of such songs, each at iPod_Control/Music/PATH.
  make_ipod.py library ROOT COUNT [--source MP3] [--seconds N]
      An iPod of COUNT copies of one song (SOURCE, or a new one of N seconds),
      spread over F00..F09 and each tagged with its own title, artist, album,
      track and genre, for the window's runs.
  make_ipod.py numbered ROOT COUNT FOLDERS BYTES
      COUNT files that are no real MP3s, none alike (so that none is taken for
      another's duplicate): song i is F(i mod FOLDERS)/S0000.mp3, a Latin-1
      ID3v2.3 tag (title "Song 0000", track i mod 99 + 1) and then i's four bytes
      over and over, BYTES of them. No iTunesDB: the iTunes folder is left empty.
  make_ipod.py framed ROOT COUNT
      As numbered, over F00..F03, names and titles of three digits ("Song 000")
      and track i; after the tag an MPEG frame header and i's four bytes
      65,536 + i times: about 256 KB, each song 4 bytes longer than the one
      before.
  make_ipod.py artwork ROOT --make-ipod-artwork PATH
      What the iPod knew, written by libgpod through tests/make_ipod_artwork
      (PATH): an iPod video whose database and album art give "Song 1" 4 stars,
      12 plays, a picture of red; "Song 2", a podcast, 2 stars, 3 plays, blue;
      "Song 3", an audiobook, 5 stars, 7 plays, green; "No Art" nothing. They are
      F00/S001.mp3..S004.mp3, copies of one tone encoded by ffmpeg, each with an
      ID3v2.4 tag: its title, artist Painter, album "Album 1".."Album 4", track 1.
  make_ipod.py whole ROOT --make-itunesdb PATH
      Five songs of three kinds made and tagged by ffmpeg under iPod-like names:
      two MP3s with ID3v2.3 tags, an AAC and an Apple Lossless song with MP4
      tags, an MP3 with only an ID3v1 tag; and a database written by libgpod
      through tests/make_itunesdb (PATH) that names them all and holds the
      playlists "Road Trip" (5 songs) and "Späť: Best/Worst" (3 entries, one
      song twice).
  make_ipod.py untagged ROOT --make-itunesdb PATH
      Songs whose files do not name them and a database written by libgpod
      through tests/make_itunesdb that does: an MP3 without tags, one with its
      own title and artist only, an AAC without tags, an MP3 with an ID3v1 tag
      only; see untagged().
  make_ipod.py synced ROOT COUNT [--seed N] [--order FILE] [--whole]
      Lays an iPod's songs on a mounted, empty file system the way a sync
      does: one song after the other, each whole before the next, in the order
      the sync copies them, whatever folder F00..F49 each ends up in, so that
      the folder listing and the order on the disk differ, as on a real iPod.
      Songs of 3-10 MB; about one in ten carries a large cover picture in its
      tag (half of those before the title, so that the title lies past the
      first block). Only each song's tag and first audio frames are written:
      the rest is allocated but unwritten, which keeps a sparse disk image
      small and still takes its place on the disk; --whole writes every song
      whole, for measures that read the songs through (an unwritten range is
      read without touching the disk). With --order, the songs' paths below
      ROOT are written to FILE in the order they were laid down. The database
      names every song and holds one playlist of all.
  make_ipod.py demo ROOT
      The demonstration iPod: 40 MP3 files in F00..F09 by several artists with
      Unicode titles, one VBR and one untitled (which the song list leaves out,
      39 listed); in F10 songs without ID3v2 titles that View > Include Songs
      Without ID3 Titles brings in: an AAC and an Apple Lossless song (ffmpeg)
      named by their MP4 tags, an MP3 with only an ID3v1 tag that the database
      names. The database names every titled song and holds two playlists.

Without a database of their own the folders get an empty iTunesDB, which is all
that marks a folder as an iPod (numbered and framed leave it out).
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

import mutagen.id3 as id3
import mutagen.mp4 as mp4


def marker(root):
    folder = os.path.join(root, "iPod_Control", "iTunes")
    os.makedirs(folder, exist_ok=True)
    # A database with nothing in it, as a freshly restored iPod holds: a
    # shorter file would be a damaged database, which a load reports.
    with open(os.path.join(folder, "iTunesDB"), "wb") as f:
        f.write(record(b"mhbd", 0xBC, [(12, 1), (16, 0x19), (20, 0)]))


def music_folder(root, n):
    folder = os.path.join(root, "iPod_Control", "Music", "F%02d" % n)
    os.makedirs(folder, exist_ok=True)
    return folder


def encode(out, seconds, vbr=False, tone=False, mono=False):
    """Raw 44.1 kHz PCM through lame: silence in stereo, or a sawtooth-like tone
    (which VBR encodes at varying rates) in mono."""
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    if tone:
        pcm = b"".join(bytes([(i * 37) % 256, 0]) for i in range(2048)) * (44100 * seconds // 1024)
    else:
        pcm = bytes(44100 * 2 * 2 * seconds)
    mode = ["-V", "4"] if vbr else ["-b", "128"]
    channels = ["-m", "m"] if mono else []
    subprocess.run(["lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed",
                    "--little-endian", *channels, *mode, "-", out], input=pcm, check=True,
                   stderr=subprocess.DEVNULL)


def tag(path, title=None, artist=None, album=None, track=None, genre=None, year=None,
        version=3):
    """Replaces the file's ID3v2 tag by an ID3v2.3 (or VERSION) one of the given texts."""
    tags = id3.ID3()
    for frame, text in ((id3.TIT2, title), (id3.TPE1, artist), (id3.TALB, album),
                        (id3.TRCK, track), (id3.TCON, genre), (id3.TDRC, year)):
        if text:
            tags.add(frame(encoding=3, text=text))
    tags.save(path, v2_version=version)


def song(out, title="Intro", track="3/12", seconds=3, artist="Orlune Demo"):
    encode(out, int(seconds))
    # "(17)" is how the ID3v1 genre list's Rock is written by older taggers.
    tag(out, title=title, artist=artist, album="First Light", track=track, genre="(17)",
        year="2024")


def songs(root, groups):
    marker(root)
    for path, title, track, seconds in groups:
        song(os.path.join(root, "iPod_Control", "Music", path), title, track, seconds)


LIBRARY_ARTISTS = ["Aurora Vale", "The Lanterns", "Mirelle", "Kestrel Drive", "Noor & Ives",
                   "Öresund", "Saltmarsh", "東京スカイ", "Velvet Harbour", "Wren"]
LIBRARY_ALBUMS = ["First Light", "Harbour Songs", "Night Trains", "Paper Moons", "Tidewater"]
LIBRARY_WORDS = ["Intro", "Northern", "Glass", "River", "Echoes", "Lantern", "Summer", "Static",
                 "Hollow", "Letters", "Ember", "Drift", "Signal", "Orchard", "Morning", "Cinder"]


def library(root, count, source=None, seconds=2):
    marker(root)
    with tempfile.TemporaryDirectory() as tmp:
        if source is None:
            source = os.path.join(tmp, "source.mp3")
            song(source, "Source", "1/1", seconds)
        words = LIBRARY_WORDS
        for i in range(count):
            name = "%c%c%c%c.mp3" % tuple(chr(65 + (i // 26 ** k) % 26) for k in range(4))
            path = os.path.join(music_folder(root, i % 10), name)
            shutil.copyfile(source, path)
            tag(path, title="%s %s" % (words[i % len(words)], words[(i * 7 + 3) % len(words)]),
                artist=LIBRARY_ARTISTS[i % len(LIBRARY_ARTISTS)],
                album=LIBRARY_ALBUMS[(i // 3) % len(LIBRARY_ALBUMS)],
                track="%d/12" % (i % 12 + 1), genre=["Pop", "Rock", "Folk", "Electronic"][i % 4])


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def bare_songs(root, count, folders, digits, track, body):
    """Songs written byte by byte: an ID3v2.3 tag of a Latin-1 title and track,
    then body(i). Written here rather than by mutagen, which would pad the tag."""
    for i in range(count):
        frames = b""
        for fid, text in (("TIT2", "Song %0*d" % (digits, i)), ("TRCK", track(i))):
            data = b"\x00" + text.encode("latin-1")
            frames += fid.encode() + struct.pack(">I", len(data)) + b"\x00\x00" + data
        name = "S%0*d.mp3" % (digits, i)
        with open(os.path.join(music_folder(root, i % folders), name), "wb") as f:
            f.write(b"ID3\x03\x00\x00" + syncsafe(len(frames)) + frames + body(i))


def numbered(root, count, folders, size):
    os.makedirs(os.path.join(root, "iPod_Control", "iTunes"), exist_ok=True)
    bare_songs(root, count, folders, 4, lambda i: str(i % 99 + 1),
               lambda i: struct.pack(">I", i) * (size // 4))


def framed(root, count):
    bare_songs(root, count, 4, 3, str,
               lambda i: b"\xff\xfb\x90\x00" + struct.pack(">I", i) * ((1 << 16) + i))
    os.makedirs(os.path.join(root, "iPod_Control", "iTunes"), exist_ok=True)


MB = 1024 * 1024


def id3_frame(fid, body):
    return fid + struct.pack(">IH", len(body), 0) + body


def utf16_frame(fid, value):
    # ID3v2.3 has no UTF-8: UTF-16 with its byte order mark, as iTunes writes.
    return id3_frame(fid, b"\x01" + value.encode("utf-16") + b"\x00\x00")


def synced(root, count, seed=22, order_file=None, whole_songs=False):
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as tmp:
        encode(os.path.join(tmp, "a.mp3"), 2)
        audio = open(os.path.join(tmp, "a.mp3"), "rb").read()
    marker(root)
    music = os.path.join(root, "iPod_Control", "Music")
    for n in range(50):
        music_folder(root, n)
    # Every song is made in one folder and then moved to its own: a file
    # system that places a file near its folder would otherwise sort the disk
    # by folder, which FAT does not do.
    staging = os.path.join(music, "Sync")
    os.makedirs(staging)
    names, order, tracks = set(), [], []
    words = LIBRARY_WORDS
    for i in range(count):
        while True:
            name = "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(4)) + ".mp3"
            if name not in names:
                names.add(name)
                break
        folder = "F%02d" % rng.randrange(50)
        title = "%s %s %d" % (words[i % len(words)], words[(i * 7 + 3) % len(words)], i)
        artist = LIBRARY_ARTISTS[i % len(LIBRARY_ARTISTS)]
        album = LIBRARY_ALBUMS[(i // 3) % len(LIBRARY_ALBUMS)]
        pic = b""
        if rng.random() < 0.1:
            size = rng.randint(300 * 1024, 1 * MB)
            pic = id3_frame(b"APIC", b"\x00image/jpeg\x00\x03\x00" + b"\xff\xd8\xff\xe0" +
                            rng.randbytes(size - 4))
        texts = (utf16_frame(b"TIT2", title) + utf16_frame(b"TPE1", artist) +
                 utf16_frame(b"TALB", album) + utf16_frame(b"TRCK", "%d/12" % (i % 12 + 1)) +
                 utf16_frame(b"TCON", "Pop"))
        frames = pic + texts if i % 2 == 0 else texts + pic
        padding = bytes(1024)
        head = b"ID3\x03\x00\x00" + syncsafe(len(frames) + len(padding)) + frames + padding + audio
        size = max(rng.randint(3 * MB, 10 * MB), len(head))
        path = os.path.join(staging, name)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        try:
            # Allocated whole first: the file system places it as one run,
            # where delayed allocation would gather the writes of many.
            os.posix_fallocate(fd, 0, size)
            os.pwrite(fd, head, 0)
            if whole_songs:
                fill = audio * (MB // len(audio) + 1)
                for at in range(len(head), size, MB):
                    os.pwrite(fd, fill[:min(MB, size - at)], at)
            os.fsync(fd)
        finally:
            os.close(fd)
        os.rename(path, os.path.join(music, folder, name))
        order.append(os.path.join("iPod_Control", "Music", folder, name))
        tracks.append((i + 1, order[-1], title, artist, album, "Pop", i % 12 + 1, 12, 180))
    os.rmdir(staging)
    with open(os.path.join(root, "iPod_Control", "iTunes", "iTunesDB"), "wb") as f:
        f.write(itunes_db(tracks, [("iPod", True, [t[0] for t in tracks])]))
    if order_file:
        with open(order_file, "w") as f:
            f.write("".join(p + "\n" for p in order))


def artwork(root, make_ipod_artwork):
    subprocess.run([make_ipod_artwork, root, "MA002",
                    "200x200:c83232,c83232,c83232,c83232@4,12,1100000000,audio",
                    "200x200:3232c8,3232c8,3232c8,3232c8@2,3,1200000000,podcast",
                    "200x200:32c832,32c832,32c832,32c832@5,7,1150000000,audiobook"],
                   check=True, stdout=subprocess.DEVNULL)
    folder = music_folder(root, 0)
    with tempfile.TemporaryDirectory() as tmp:
        tone = os.path.join(tmp, "tone.mp3")
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=2", "-c:a", "libmp3lame", tone], check=True)
        for i, title in enumerate(["Song 1", "Song 2", "Song 3", "No Art"], 1):
            path = os.path.join(folder, "S%03d.mp3" % i)
            shutil.copyfile(tone, path)
            tag(path, title=title, artist="Painter", album="Album %d" % i, track="1", version=4)


def tone(out, *options, **tags):
    """Two seconds of a 440 Hz tone, encoded by ffmpeg with OPTIONS, as an MP3, or
    for .m4a in an iPod's MP4; TAGS become its metadata."""
    metadata = [a for k, v in tags.items() for a in ("-metadata", "%s=%s" % (k, v))]
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
                    "lavfi", "-i", "sine=frequency=440:duration=2", "-ar", "44100", "-ac", "2",
                    *options, *metadata, "-f", "ipod" if out.endswith(".m4a") else "mp3", out],
                   check=True)


def write_itunesdb(root, make_itunesdb, lines):
    """The iPod's database, written by libgpod through make_itunesdb from its
    list of song and playlist LINES."""
    with tempfile.TemporaryDirectory() as tmp:
        listing = os.path.join(tmp, "songs.txt")
        with open(listing, "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines))
        subprocess.run([make_itunesdb, "--songs", listing,
                        os.path.join(root, "iPod_Control", "iTunes", "iTunesDB")], check=True)


def whole(root, make_itunesdb):
    music = os.path.join(root, "iPod_Control", "Music")
    os.makedirs(os.path.join(root, "iPod_Control", "iTunes"), exist_ok=True)
    for n in range(4):
        music_folder(root, n)

    def encode_tone(path, *options, **tags):
        tone(os.path.join(music, path), *options, **tags)

    id3v2 = ["-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3", "-write_id3v1", "0"]
    encode_tone("F00/KJHG.mp3", *id3v2, title="Intro", artist="Ærøskøbing Band", album="Ünïcode",
                track="1/5")
    encode_tone("F00/QWER.mp3", *id3v2, title="Outro", artist="Ærøskøbing Band", album="Ünïcode",
                track="5/5")
    encode_tone("F01/ZXCV.m4a", "-c:a", "aac", "-b:a", "96k", title="日本語の歌",
                artist="Store Artist", album="Bought", track="2/5")
    encode_tone("F02/ASDF.m4a", "-c:a", "alac", title="Lossless Song", artist="Rip Artist",
                album="Ripped", track="3/5")
    # Without an ID3v2 tag ffmpeg fills the ID3v1 one only from the ID3v2 frame names.
    encode_tone("F03/POIU.mp3", "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0",
                "-write_id3v1", "1", TIT2="Old Tag", TPE1="Vintage", TALB="Nineties", TRCK="4")
    songs = [("F00/KJHG.mp3", "Intro", "Ærøskøbing Band", "Ünïcode", "MPEG audio file"),
             ("F01/ZXCV.m4a", "日本語の歌", "Store Artist", "Bought", "AAC audio file"),
             ("F02/ASDF.m4a", "Lossless Song", "Rip Artist", "Ripped", "Apple Lossless audio file"),
             ("F03/POIU.mp3", "Old Tag", "Vintage", "Nineties", "MPEG audio file"),
             ("F00/QWER.mp3", "Outro", "Ærøskøbing Band", "Ünïcode", "MPEG audio file")]
    # make_itunesdb's list: each song's location, texts, kind, length in ms and
    # track; each playlist's songs by their 1-based lines.
    lines = ["song\t:iPod_Control:Music:%s\t%s\t%s\t%s\t%s\t2000\t%d"
             % (path.replace("/", ":"), title, artist, album, kind, n)
             for n, (path, title, artist, album, kind) in enumerate(songs, 1)]
    lines += ["playlist\tRoad Trip\t5 4 3 2 1", "playlist\tSpäť: Best/Worst\t2 1 2"]
    write_itunesdb(root, make_itunesdb, lines)


def untagged(root, make_itunesdb):
    """Songs whose files do not name them, and a database (libgpod's) that does:
    F00/NONE.mp3 without any tag, F00/PART.mp3 with an ID3v2.3 tag of its own
    title and artist only, F01/BARE.m4a (AAC) without tags, F01/OLD1.mp3 with an
    ID3v1 tag only. The database names each "Db <file>" by "Db Artist" on
    "Db Album" of the album artist "Db Band", genre "Db Genre", track n/9,
    disc 1/2 (2/2 for BARE), year 1999."""
    os.makedirs(os.path.join(root, "iPod_Control", "iTunes"), exist_ok=True)
    music = os.path.join(root, "iPod_Control", "Music")
    for n in range(2):
        music_folder(root, n)

    def song(path, *options, **tags):
        tone(os.path.join(music, path), "-map_metadata", "-1", *options, **tags)

    mp3 = ["-c:a", "libmp3lame", "-b:a", "128k"]
    song("F00/NONE.mp3", *mp3, "-id3v2_version", "0", "-write_id3v1", "0")
    song("F00/PART.mp3", *mp3, "-id3v2_version", "0", "-write_id3v1", "0")
    tag(os.path.join(music, "F00/PART.mp3"), title="Own Title", artist="Own Artist")
    song("F01/BARE.m4a", "-c:a", "aac", "-b:a", "96k", "-fflags", "+bitexact")
    song("F01/OLD1.mp3", *mp3, "-id3v2_version", "0", "-write_id3v1", "1", TIT2="Old Title")
    files = [("F00/NONE.mp3", "MPEG audio file", 1), ("F00/PART.mp3", "MPEG audio file", 1),
             ("F01/BARE.m4a", "AAC audio file", 2), ("F01/OLD1.mp3", "MPEG audio file", 1)]
    lines = ["song\t:iPod_Control:Music:%s\tDb %s\tDb Artist\tDb Album\t%s\t2000\t%d"
             "\t0\t0\t0\taudio\tDb Band\tDb Genre\t9\t%d\t2\t1999"
             % (path.replace("/", ":"), path[4:8], kind, n, disc)
             for n, (path, kind, disc) in enumerate(files, 1)]
    write_itunesdb(root, make_itunesdb, lines)


# The iPod's database, as iTunes lays it out: mhbd > mhsd > mhlt > mhit > mhod and
# mhsd > mhlp > mhyp > mhod, mhip. The C++ tests build theirs in memory with
# tests/itunesdb_builder.h; this one is for the folders made here.
def record(kind, header_length, words, children=b"", count=None):
    """A record: kind, header length, total length (or a list's count), the given
    header words, then its children."""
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


# artist, album, genre, titles
DEMO_ALBUMS = [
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


def encode_mp4(out, codec, title, artist, album, genre, track):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=330:duration=4", "-c:a", codec, out], check=True)
    tags = mp4.MP4(out)
    tags["\xa9nam"], tags["\xa9ART"], tags["\xa9alb"] = [title], [artist], [album]
    tags["\xa9gen"] = [genre]
    tags["trkn"] = [track]
    tags.save()


def demo(root):
    if os.path.exists(os.path.join(root, "iPod_Control")):
        shutil.rmtree(os.path.join(root, "iPod_Control"))
    os.makedirs(os.path.join(root, "iPod_Control", "iTunes"))
    with tempfile.TemporaryDirectory() as tmp:
        cbr, vbr = os.path.join(tmp, "cbr.mp3"), os.path.join(tmp, "vbr.mp3")
        encode(cbr, 4, tone=True, mono=True)
        encode(vbr, 5, vbr=True, tone=True, mono=True)
        entries = [(artist, album, genre, n + 1, len(titles), title)
                   for artist, album, genre, titles in DEMO_ALBUMS
                   for n, title in enumerate(titles)]
        entries.append(("Unknown", "", "", 1, 1, None))  # no title: the list leaves it out
        tracks = []  # what the iPod's database says of each song
        for i, (artist, album, genre, track, in_album, title) in enumerate(entries):
            path = os.path.join(music_folder(root, i % 10), "D%03d.mp3" % i)
            shutil.copyfile(vbr if i == 7 else cbr, path)
            tag(path, title=title, artist=artist, album=album, genre=genre,
                track="%d/%d" % (track, in_album))
            if title is not None:
                tracks.append((100 + i, os.path.relpath(path, root).replace(os.sep, "/"), title,
                               artist, album, genre, track, in_album, 4))

        # Songs without an ID3v2 title: two named by their MP4 tags, one by the database.
        extra = music_folder(root, 10)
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
    listed = len(entries) - 1
    # windows-package.sh reads the listed count from this line.
    print("%d songs in %s: %d listed, %d with the songs without ID3 titles"
          % (len(entries) + 3, root, listed, listed + 3))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    modes = parser.add_subparsers(dest="mode", required=True)
    p = modes.add_parser("song")
    p.add_argument("out")
    p.add_argument("rest", nargs="*", metavar="TITLE TRACK SECONDS ARTIST")
    p = modes.add_parser("songs")
    p.add_argument("root")
    p.add_argument("groups", nargs="+", metavar="PATH TITLE TRACK SECONDS")
    p = modes.add_parser("library")
    p.add_argument("root")
    p.add_argument("count", type=int)
    p.add_argument("--source")
    p.add_argument("--seconds", type=int, default=2)
    p = modes.add_parser("numbered")
    p.add_argument("root")
    p.add_argument("count", type=int)
    p.add_argument("folders", type=int)
    p.add_argument("bytes", type=int)
    p = modes.add_parser("framed")
    p.add_argument("root")
    p.add_argument("count", type=int)
    p = modes.add_parser("artwork")
    p.add_argument("root")
    p.add_argument("--make-ipod-artwork", required=True)
    p = modes.add_parser("whole")
    p.add_argument("root")
    p.add_argument("--make-itunesdb", required=True)
    p = modes.add_parser("untagged")
    p.add_argument("root")
    p.add_argument("--make-itunesdb", required=True)
    p = modes.add_parser("synced")
    p.add_argument("root")
    p.add_argument("count", type=int)
    p.add_argument("--seed", type=int, default=22)
    p.add_argument("--order")
    p.add_argument("--whole", action="store_true")
    p = modes.add_parser("demo")
    p.add_argument("root")
    args = parser.parse_args()
    if args.mode == "song":
        if len(args.rest) > 4:
            parser.error("song takes at most TITLE TRACK SECONDS ARTIST")
        song(args.out, *args.rest)
    elif args.mode == "songs":
        if len(args.groups) % 4:
            parser.error("songs takes PATH TITLE TRACK SECONDS for each song")
        g = args.groups
        songs(args.root, [tuple(g[i:i + 4]) for i in range(0, len(g), 4)])
    elif args.mode == "library":
        library(args.root, args.count, args.source, args.seconds)
    elif args.mode == "numbered":
        numbered(args.root, args.count, args.folders, args.bytes)
    elif args.mode == "framed":
        framed(args.root, args.count)
    elif args.mode == "artwork":
        artwork(args.root, args.make_ipod_artwork)
    elif args.mode == "whole":
        whole(args.root, args.make_itunesdb)
    elif args.mode == "untagged":
        untagged(args.root, args.make_itunesdb)
    elif args.mode == "synced":
        synced(args.root, args.count, args.seed, args.order, args.whole)
    else:
        demo(args.root)


if __name__ == "__main__":
    sys.exit(main())
