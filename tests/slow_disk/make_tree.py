#!/usr/bin/python3
"""Lays an iPod's songs on a mounted, empty file system the way a sync does:
one song after the other, each whole before the next, in the order the sync
copies them, whatever folder F00..F49 each ends up in. So the folder listing
and the order on the disk differ, as on a real iPod.

  make_tree.py ROOT COUNT [--seed N] [--order FILE] [--whole]

Songs of 3-10 MB; about one in ten carries a large cover picture in its tag
(half of those before the title, so that the title lies past the first
block). Only each song's tag and first audio frames are written: the rest is
allocated but unwritten, which keeps a sparse disk image small and still
takes its place on the disk; --whole writes every song whole, for measures
that read the songs through (an unwritten range is read without touching the
disk). With --order, the songs' paths below ROOT are written to FILE in the
order they were laid down.
"""
import argparse
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import make_ipod  # noqa: E402

MB = 1024 * 1024


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame(fid, body):
    return fid + struct.pack(">IH", len(body), 0) + body


def text(fid, value):
    # ID3v2.3 has no UTF-8: UTF-16 with its byte order mark, as iTunes writes.
    return frame(fid, b"\x01" + value.encode("utf-16") + b"\x00\x00")


def picture(size, rng):
    body = b"\x00image/jpeg\x00\x03\x00" + b"\xff\xd8\xff\xe0" + rng.randbytes(size - 4)
    return frame(b"APIC", body)


def tag(title, artist, album, track, genre, pic=b"", pic_first=False):
    texts = (text(b"TIT2", title) + text(b"TPE1", artist) + text(b"TALB", album) +
             text(b"TRCK", track) + text(b"TCON", genre))
    frames = pic + texts if pic_first else texts + pic
    padding = bytes(1024)
    return b"ID3\x03\x00\x00" + syncsafe(len(frames) + len(padding)) + frames + padding


def audio_frames():
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "a.mp3")
        make_ipod.encode(out, 2)
        return open(out, "rb").read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("root")
    parser.add_argument("count", type=int)
    parser.add_argument("--seed", type=int, default=22)
    parser.add_argument("--order")
    parser.add_argument("--whole", action="store_true")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    audio = audio_frames()
    make_ipod.marker(args.root)
    music = os.path.join(args.root, "iPod_Control", "Music")
    for n in range(50):
        make_ipod.music_folder(args.root, n)
    # Every song is made in one folder and then moved to its own: a file
    # system that places a file near its folder would otherwise sort the disk
    # by folder, which FAT does not do.
    staging = os.path.join(music, "Sync")
    os.makedirs(staging)
    names, order, tracks = set(), [], []
    words = make_ipod.LIBRARY_WORDS
    for i in range(args.count):
        while True:
            name = "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(4)) + ".mp3"
            if name not in names:
                names.add(name)
                break
        folder = "F%02d" % rng.randrange(50)
        title = "%s %s %d" % (words[i % len(words)], words[(i * 7 + 3) % len(words)], i)
        artist = make_ipod.LIBRARY_ARTISTS[i % len(make_ipod.LIBRARY_ARTISTS)]
        album = make_ipod.LIBRARY_ALBUMS[(i // 3) % len(make_ipod.LIBRARY_ALBUMS)]
        pic = b""
        if rng.random() < 0.1:
            pic = picture(rng.randint(300 * 1024, 1 * MB), rng)
        head = tag(title, artist, album, "%d/12" % (i % 12 + 1), "Pop", pic, i % 2 == 0) + audio
        size = max(rng.randint(3 * MB, 10 * MB), len(head))
        path = os.path.join(staging, name)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        try:
            # Allocated whole first: the file system places it as one run,
            # where delayed allocation would gather the writes of many.
            os.posix_fallocate(fd, 0, size)
            os.pwrite(fd, head, 0)
            if args.whole:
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
    with open(os.path.join(args.root, "iPod_Control", "iTunes", "iTunesDB"), "wb") as f:
        f.write(make_ipod.itunes_db(tracks, [("iPod", True, [t[0] for t in tracks])]))
    if args.order:
        with open(args.order, "w") as f:
            f.write("".join(p + "\n" for p in order))


if __name__ == "__main__":
    sys.exit(main())
