#!/usr/bin/python3
"""Reads MP3 files made and tagged by outside tools and checks that tavrin-cli
finds what the tools wrote, and stream facts that agree with mutagen.

Usage: tool_files_test.py TAVRIN_CLI
Needs lame, ffmpeg, id3v2, eyeD3 and python3-mutagen (Debian's /usr/bin/python3).
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

import mutagen.id3 as id3
import mutagen.mp3

CLI = None
WORK = None

# Non-Latin titles make sure every encoding is decoded as real Unicode.
JAPANESE = "星のない世界"
GREEK = "Καλημέρα κόσμε"
CYRILLIC = "Привет, мир"


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def info(path):
    out = subprocess.run([CLI, "info", "--json", path], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def encode(name, lame_args, seconds=4, channels=2):
    """A sine tone encoded by lame; lame writes an Info (CBR) or Xing (VBR) header."""
    wav = os.path.join(WORK, name + ".wav")
    run("ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
        "-ac", str(channels), "-ar", "44100", wav)
    mp3 = os.path.join(WORK, name + ".mp3")
    run("lame", "--quiet", *lame_args, wav, mp3)
    return mp3


class StreamFacts(unittest.TestCase):
    """Streams of each MPEG version, CBR and VBR, mono and stereo."""

    CASES = [
        # name, lame arguments, channels, version/layer, sample rate, vbr
        ("mpeg1_cbr_stereo", ["-b", "128"], 2, "version 1 layer 3", 44100, False),
        ("mpeg1_vbr_stereo", ["-V", "2"], 2, "version 1 layer 3", 44100, True),
        ("mpeg1_cbr_mono", ["-m", "m", "-b", "96"], 1, "version 1 layer 3", 44100, False),
        ("mpeg2_cbr_mono", ["--resample", "22.05", "-m", "m", "-b", "64"], 1, "version 2 layer 3",
         22050, False),
        ("mpeg2_vbr_stereo", ["--resample", "24", "-V", "4"], 2, "version 2 layer 3", 24000, True),
        ("mpeg25_vbr_mono", ["--resample", "8", "-m", "m", "-V", "6"], 1, "version 2.5 layer 3",
         8000, True),
        ("mpeg25_cbr_stereo", ["--resample", "11.025", "-b", "32"], 2, "version 2.5 layer 3",
         11025, False),
    ]

    def test_streams_agree_with_mutagen(self):
        for name, args, channels, version_layer, rate, vbr in self.CASES:
            with self.subTest(name):
                path = encode(name, args, channels=channels)
                ours = info(path)["stream"]
                theirs = mutagen.mp3.MP3(path).info
                self.assertEqual(ours["VersionLayer"], version_layer)
                self.assertEqual(ours["SampleRate"], theirs.sample_rate)
                self.assertEqual(ours["SampleRate"], rate)
                self.assertEqual(ours["ChannelMode"] == "Mono", channels == 1)
                self.assertEqual(ours["Vbr"], vbr)
                # Both derive the length from the VBR header's frame count.
                self.assertLessEqual(abs(ours["Duration"] - theirs.length), 0.5 + 1e-9)
                self.assertLessEqual(abs(ours["Bitrate"] - theirs.bitrate / 1000), 1.5)


class InfoHeaderMarksCbr(unittest.TestCase):
    """lame marks a CBR stream with an "Info" header: its bitrate is the frame
    header's, whatever the counts in the header work out to."""

    def test_bitrate_is_the_frame_headers(self):
        for rate, seconds in ((128, 3), (128, 4), (192, 3), (320, 5)):
            with self.subTest(rate=rate, seconds=seconds):
                path = encode(f"info_{rate}_{seconds}", ["-b", str(rate)], seconds=seconds)
                with open(path, "rb") as f:
                    self.assertIn(b"Info", f.read(4096))
                ours = info(path)["stream"]
                self.assertFalse(ours["Vbr"])
                self.assertEqual(ours["Bitrate"], rate)
                self.assertEqual(ours["Duration"], round(mutagen.mp3.MP3(path).info.length))


class TaggedByTools(unittest.TestCase):
    """Tags written by four taggers, in ID3v2.3 and ID3v2.4 and every text encoding."""

    @classmethod
    def setUpClass(cls):
        cls.audio = encode("plain", ["-b", "128"])

    def fresh(self, name):
        path = os.path.join(WORK, name + ".mp3")
        with open(self.audio, "rb") as src, open(path, "wb") as dst:
            dst.write(src.read())
        return path

    def check(self, path, want, version):
        got = info(path)
        self.assertTrue(got["tagFound"])
        self.assertEqual(got["stream"]["Id3v2Version"], version)
        for field, value in want.items():
            self.assertEqual(got["tag"][field], value, field)
        # The tag must not hide the stream behind it.
        self.assertTrue(got["streamFound"])
        self.assertEqual(got["stream"]["Duration"], 4)

    def test_id3v2_tool_writes_v23(self):
        path = self.fresh("id3v2")
        run("id3v2", "--id3v2-only", "-a", "Björk", "-A", "Homogenic", "-t", "Jóga", "-T", "3/10",
            "-g", "17", "-y", "1997", "-c", "Fine song", path)
        self.check(path, {"Artist": "Björk", "Album": "Homogenic", "Title": "Jóga",
                          "Track": "3/10", "Genre": "Rock", "Year": "1997",
                          "Comment": "Fine song"}, 3)

    def test_mid3v2_writes_v24_utf8(self):
        path = self.fresh("mid3v2")
        run("/usr/bin/mid3v2", "-a", CYRILLIC, "-A", GREEK, "-t", JAPANESE, "-T", "7", "-g",
            "Electronic", "-y", "2004-05-01", path)
        self.check(path, {"Artist": CYRILLIC, "Album": GREEK, "Title": JAPANESE, "Track": "7",
                          "Genre": "Electronic", "Year": "2004"}, 4)

    def test_mutagen_utf16_and_utf16be(self):
        for encoding, version in ((1, 3), (1, 4), (2, 4), (3, 4), (0, 3)):
            with self.subTest(encoding=encoding, version=version):
                path = self.fresh(f"mutagen_{encoding}_{version}")
                tags = id3.ID3()
                latin = encoding == 0
                tags.add(id3.TIT2(encoding=encoding, text="Café" if latin else JAPANESE))
                tags.add(id3.TPE1(encoding=encoding, text="Zoë" if latin else GREEK))
                tags.add(id3.TALB(encoding=encoding, text="Déjà" if latin else CYRILLIC))
                tags.add(id3.COMM(encoding=encoding, lang="eng", desc="", text="Notes"))
                tags.add(id3.COMM(encoding=encoding, lang="eng", desc="iTunNORM",
                                  text=" 00000A1B 00000B2C"))
                tags.add(id3.TCON(encoding=encoding, text="(13)"))
                tags.save(path, v2_version=version)
                self.check(path, {"Title": "Café" if latin else JAPANESE,
                                  "Artist": "Zoë" if latin else GREEK,
                                  "Album": "Déjà" if latin else CYRILLIC,
                                  "Comment": "Notes", "Genre": "Pop"}, version)

    def test_url_after_a_utf16_description_stays_latin1(self):
        for version in (3, 4):
            with self.subTest(version=version):
                path = self.fresh(f"wxxx_{version}")
                tags = id3.ID3()
                tags.add(id3.TIT2(encoding=1, text=JAPANESE))
                tags.add(id3.WXXX(encoding=1, desc=GREEK, url="http://example.com/a?b=1"))
                tags.save(path, v2_version=version)
                self.check(path, {"Title": JAPANESE, "Url": "http://example.com/a?b=1"}, version)

    def test_eyed3_writes_v24_utf16(self):
        path = self.fresh("eyed3")
        run("eyeD3", "--quiet", "--to-v2.4", "--encoding", "utf16", "-a", GREEK, "-A", "Album",
            "-t", CYRILLIC, "-n", "5", "-N", "9", path)
        # eyeD3 pads the numbers itself; take its track text as stored.
        stored = id3.ID3(path)["TRCK"].text[0]
        self.assertIn(stored, ("5/9", "05/09"))
        self.check(path, {"Artist": GREEK, "Album": "Album", "Title": CYRILLIC, "Track": stored}, 4)

    def test_ffmpeg_writes_v24(self):
        path = os.path.join(WORK, "ffmpeg_tagged.mp3")
        run("ffmpeg", "-nostdin", "-y", "-i", self.audio, "-c", "copy", "-metadata",
            f"title={JAPANESE}", "-metadata", "artist=Ünïcode", "-metadata", "album=Ffmpeg",
            "-metadata", "track=12", "-id3v2_version", "4", path)
        self.check(path, {"Title": JAPANESE, "Artist": "Ünïcode", "Album": "Ffmpeg",
                          "Track": "12"}, 4)

    def test_appended_v24_tag_with_footer_and_id3v1(self):
        path = self.fresh("appended")
        with open(path, "rb") as f:
            audio = f.read()
        tags = id3.ID3()
        tags.add(id3.TIT2(encoding=3, text=GREEK))
        # mutagen writes tags at the start; move its bytes to the end and
        # give them a footer, as some taggers do.
        tags.save(path, v2_version=4, padding=lambda info: 0)
        with open(path, "rb") as f:
            data = f.read()
        size = len(data) - len(audio)
        tag = bytearray(data[:size])
        tag[5] |= 0x10
        footer = b"3DI" + bytes(tag[3:10])
        v1 = b"TAG" + b"\0" * 125
        with open(path, "wb") as f:
            f.write(audio + bytes(tag) + footer + v1)
        got = info(path)
        self.assertTrue(got["tagFound"])
        self.assertEqual(got["tag"]["Title"], GREEK)
        self.assertEqual(got["stream"]["Id3v1Kind"], 0)


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    with tempfile.TemporaryDirectory(prefix="tavrin-tools-") as work:
        WORK = work
        unittest.main(verbosity=2)
