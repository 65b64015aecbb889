#!/usr/bin/python3
"""Command-line behaviour of tavrin-cli: output forms and exit statuses.

Usage: cli_test.py TAVRIN_CLI MAKE_DEMO_SCRIPT
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

CLI = None
DEMO = None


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


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    make_demo = os.path.abspath(sys.argv.pop(1))
    with tempfile.TemporaryDirectory(prefix="tavrin-cli-") as work:
        DEMO = os.path.join(work, "demo.mp3")
        subprocess.run([make_demo, DEMO], check=True)
        unittest.main(verbosity=2)
