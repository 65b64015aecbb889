#!/usr/bin/python3
"""A Windows program carries the project's icon and version information, as
Explorer, the taskbar and a file's Properties read them: wrestool (icoutils)
takes the resources out of the .exe, the icon must be data/orlune-tavrin.ico
image for image, and the version block must name the product, its version and
its maker.

Usage: windows_resources_test.py EXE ICO VERSION DESCRIPTION
"""
import os
import struct
import subprocess
import sys

RT_GROUP_ICON = 14
RT_VERSION = 16


def fail(message):
    print("FAILED: %s: %s" % (os.path.basename(sys.argv[1]), message))
    sys.exit(1)


def resource(exe, kind):
    """The raw bytes of the first resource of a kind; wrestool gives a group
    icon back as a whole .ico file."""
    listing = subprocess.run(["wrestool", "-l", "--type=%d" % kind, exe],
                             capture_output=True, text=True, check=True).stdout
    if not listing.strip():
        fail("no resource of type %d" % kind)
    raw = ["--raw"] if kind == RT_VERSION else []
    return subprocess.run(["wrestool", "-x", "--type=%d" % kind] + raw + [exe],
                          capture_output=True, check=True).stdout, listing


def ico_images(data):
    """The images of an .ico file by their size, as their stored bytes."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        fail("the icon group is not an icon")
    images = {}
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images[(w or 256, h or 256, bits)] = data[offset:offset + size]
    return images


def version_block(data, offset=0):
    """One VS_VERSIONINFO node: (key, value bytes, children), with its length.
    Each node is wLength, wValueLength, wType, a UTF-16 key, then its value and
    its children, each on a 4-byte boundary."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[offset + 6:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    # wValueLength counts UTF-16 characters for text values (wType 1), bytes otherwise.
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[pos:pos + value_size]
    pos = (pos + value_size + 3) & ~3
    children = []
    while pos < end:
        child, child_length = version_block(data, pos)
        children.append(child)
        pos = (pos + child_length + 3) & ~3
    return (key, value, children), length


def main():
    exe, ico_path, version, description = sys.argv[1:5]
    with open(ico_path, "rb") as f:
        want_icons = ico_images(f.read())
    got, listing = resource(exe, RT_GROUP_ICON)
    if "--name=1 " not in listing:
        fail("the first icon group is not number 1, Explorer's pick: %s" % listing.strip())
    got_icons = ico_images(got)
    if sorted(got_icons) != sorted(want_icons):
        fail("icon sizes %s, not %s" % (sorted(got_icons), sorted(want_icons)))
    for size, image in want_icons.items():
        if got_icons[size] != image:
            fail("the %dx%d image is not the one in %s" % (size[0], size[1], ico_path))

    raw, _ = resource(exe, RT_VERSION)
    (key, fixed, children), _ = version_block(raw)
    if key != "VS_VERSION_INFO":
        fail("the version resource is '%s'" % key)
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed)
    if signature != 0xFEEF04BD:
        fail("no fixed file information in the version resource")
    parts = [int(p) for p in version.split(".")] + [0, 0, 0]
    want_ms, want_ls = parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]
    for what, ms, ls in (("file", file_ms, file_ls), ("product", product_ms, product_ls)):
        if (ms, ls) != (want_ms, want_ls):
            fail("the %s version is %d.%d.%d.%d, not %s" %
                 (what, ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF, version))
    strings = {}
    for child_key, _, tables in children:
        if child_key == "StringFileInfo":
            for _, _, entries in tables:
                for name, value, _ in entries:
                    strings[name] = value.decode("utf-16-le").rstrip("\0")
    want = {
        "CompanyName": "Orlune Tavrin contributors",
        "ProductName": "Orlune Tavrin",
        "ProductVersion": version,
        "FileVersion": version,
        "FileDescription": description,
        "OriginalFilename": os.path.basename(exe),
        "LegalCopyright": "Copyright \u00a9 2026 Orlune Tavrin contributors",
    }
    for name, value in want.items():
        if strings.get(name) != value:
            fail("%s is %r, not %r" % (name, strings.get(name), value))
    print("%s: icon %s, version %s, %s" % (os.path.basename(exe),
          " ".join("%dx%d" % s[:2] for s in sorted(want_icons)), version, strings["CompanyName"]))
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
