#!/usr/bin/python3
"""Command-line behaviour of tavrin-cli: output forms and exit statuses.

Usage: cli_test.py TAVRIN_CLI
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

from mutagen import id3

CLI = None
DEMO = None
MAKE_IPOD = None


def cli(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True)


class Info(unittest.TestCase):
    def test_json_line_has_the_promised_form(self):
        out = cli("info", "--json", DEMO)
        self.assertEqual(out.returncode, 0, out.stderr)
        line = out.stdout.rstrip("\n")
        self.assertEqual(len(out.stdout.splitlines()), 1)
        size = os.path.getsize(DEMO)
        escaped = json.dumps(DEMO)
        want = (
            '{"path": ' + escaped + ', "tagFound": true, "tag": {"Artist": "Orlune Demo", '
            '"Album": "First Light", "Title": "Intro", "Year": "2024", "Genre": "Rock", '
            '"Comment": "", "Track": "3/12", "EncodedBy": "", "Url": "", "Copyright": "", '
            '"Composer": "", "OriginalArtist": ""}, "streamFound": true, "stream": '
            '{"VersionLayer": "version 1 layer 3", "Protected": false, "Bitrate": 128, '
            '"SampleRate": 44100, "Vbr": false, "ChannelMode": "Joint stereo", '
            '"Copyrighted": false, "Original": true, "Emphasis": false, "Duration": 3, '
            '"Id3v1Kind": -1, "Id3v2Version": 3, "FileSize": ' + str(size) + '}}')
        self.assertEqual(line, want)

    def test_mp4_songs_show_their_track_not_a_false_mpeg_stream(self):
        with tempfile.TemporaryDirectory() as tmp:
            song = os.path.join(tmp, "song.m4a")
            made = subprocess.run(
                ["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=3", "-c:a", "aac",
                 "-b:a", "128k", "-metadata", "title=Tönende", "-metadata", "track=2/9", song],
                capture_output=True)
            # A missing ffmpeg fails here: a skip would let the MP4 side go unchecked.
            self.assertEqual(made.returncode, 0, "ffmpeg cannot make an AAC file here: %s"
                             % made.stderr.decode(errors="replace"))
            out = cli("info", "--json", song)
            self.assertEqual(out.returncode, 0, out.stderr)
            facts = json.loads(out.stdout)
            self.assertTrue(facts["tagFound"])
            self.assertEqual((facts["tag"]["Title"], facts["tag"]["Track"]), ("Tönende", "2/9"))
            self.assertFalse(facts["streamFound"])
            # No stream read: no ID3v1 tag (0 would name one) and no ID3v2 version.
            self.assertEqual((facts["stream"]["Id3v1Kind"], facts["stream"]["Id3v2Version"]),
                             (-1, -1))
            self.assertTrue(facts["mp4Found"])
            mp4 = facts["mp4"]
            self.assertEqual((mp4["Codec"], mp4["SampleRate"]), ("AAC", 44100))
            self.assertAlmostEqual(mp4["DurationMs"], 3000, delta=30)
            self.assertTrue(100 <= mp4["Bitrate"] <= 140, mp4["Bitrate"])
            self.assertEqual(mp4["FileSize"], os.path.getsize(song))
            human = cli("info", song).stdout
            self.assertIn("MP4 track:      found", human)
            self.assertNotIn("VersionLayer", human)

    def test_missing_files_are_reported_after_the_others(self):
        out = cli("info", "--json", "/nonexistent/a.mp3", DEMO)
        self.assertEqual(out.returncode, 1)
        self.assertIn("/nonexistent/a.mp3", out.stderr)
        lines = [json.loads(l) for l in out.stdout.splitlines()]
        self.assertEqual(len(lines), 2)
        missing, demo = lines
        self.assertFalse(missing["tagFound"])
        self.assertFalse(missing["streamFound"])
        self.assertEqual(set(missing["tag"].values()), {""})
        self.assertEqual(missing["stream"]["FileSize"], 0)
        self.assertEqual((missing["stream"]["Id3v1Kind"], missing["stream"]["Id3v2Version"]),
                         (-1, -1))
        self.assertTrue(demo["tagFound"])

    def test_human_form_aligns_fields(self):
        out = cli("info", DEMO)
        self.assertEqual(out.returncode, 0)
        lines = out.stdout.splitlines()
        self.assertEqual(lines[0], DEMO)
        fields = [l for l in lines[1:] if l.startswith("  ")]
        self.assertIn("  Title:          Intro", fields)
        self.assertIn("  Duration:       3 s", fields)
        # Every value starts in the same column: two blanks, the name and its
        # colon padded to 16 characters.
        for l in fields:
            m = re.match(r"^  ([A-Za-z0-9]+):( +)(\S.*)?$", l)
            self.assertIsNotNone(m, l)
            if m.group(3):
                self.assertEqual(len(m.group(1)) + 1 + len(m.group(2)), 16, l)

    def test_bad_usage_exits_2(self):
        for args in ([], ["info"], ["info", "--bogus", DEMO], ["frobnicate"]):
            with self.subTest(args=args):
                out = cli(*args)
                self.assertEqual(out.returncode, 2)
                self.assertIn("Usage", out.stderr)
                self.assertEqual(out.stdout, "")


class Listing(unittest.TestCase):

    def test_an_album_of_twelve_tracks_lists_in_track_order(self):
        # Tracks as taggers write them ("2/12"), spread over the folders so that
        # neither the path nor the text order gives the album's order.
        with tempfile.TemporaryDirectory(prefix="tavrin-album-") as root:
            args = []
            for n in (12, 3, 10, 1, 7, 11, 2, 9, 4, 8, 5, 6):
                args += ["F%02d/T%02d.mp3" % (n % 3, n), "Song %d" % n, "%d/12" % n, "1"]
            subprocess.run(["/usr/bin/python3", MAKE_IPOD, "songs", root, *args], check=True,
                           capture_output=True)
            out = cli("list", "--root", root, "--json")
            self.assertEqual(out.returncode, 0, out.stderr)
            tracks = [json.loads(line)["Track"] for line in out.stdout.splitlines()]
            self.assertEqual(tracks, ["%d/12" % n for n in range(1, 13)])


class Filtering(unittest.TestCase):

    def test_list_and_export_keep_only_the_songs_the_filter_finds(self):
        # Twenty songs by ten artists, two of them by "Öresund": typed without
        # its accent and in another case, the filter finds those two alone.
        with tempfile.TemporaryDirectory(prefix="tavrin-filter-") as work:
            root = os.path.join(work, "ipod")
            subprocess.run(["/usr/bin/python3", MAKE_IPOD, "library", root, "20"], check=True,
                           capture_output=True)
            whole = cli("list", "--root", root, "--json")
            self.assertEqual(whole.returncode, 0, whole.stderr)
            rows = [json.loads(line) for line in whole.stdout.splitlines()]
            want = [row for row in rows if row["Artist"] == "Öresund"]
            self.assertEqual(len(want), 2)

            found = cli("list", "--root", root, "--json", "--filter", "ORESUND")
            self.assertEqual(found.returncode, 0, found.stderr)
            self.assertEqual([json.loads(line) for line in found.stdout.splitlines()], want)

            dest = os.path.join(work, "out")
            copied = cli("export", dest, "--root", root, "--json", "--filter", "oresund")
            self.assertEqual(copied.returncode, 0, copied.stderr)
            self.assertEqual(json.loads(copied.stdout)["Copied"], len(want))
            # Each copy is one of the songs found, as its own tag says.
            titles = sorted(str(id3.ID3(os.path.join(dest, name))["TIT2"])
                            for name in os.listdir(dest))
            self.assertEqual(titles, sorted(row["Title"] for row in want))


class Version(unittest.TestCase):

    def test_version_is_the_projects(self):
        with open(os.path.join(os.path.dirname(MAKE_IPOD), "..", "data", "tavrin-cli.1"),
                  encoding="utf-8") as page:
            version = re.search(r'"Orlune Tavrin ([0-9.]+)"', page.read()).group(1)
        out = cli("--version")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout, "tavrin-cli %s\n" % version)
        self.assertEqual(out.stderr, "")


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    MAKE_IPOD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_ipod.py")
    with tempfile.TemporaryDirectory(prefix="tavrin-cli-") as work:
        DEMO = os.path.join(work, "demo.mp3")
        subprocess.run(["/usr/bin/python3", MAKE_IPOD, "song", DEMO], check=True)
        unittest.main(verbosity=2)
