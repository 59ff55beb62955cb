#!/usr/bin/env python3
"""Checks that the help page shows every window that the guides picture.

    check_help_pictures.py MAKE_HELP.py HELP_PAGE.htm GUIDE.md [GUIDE.md ...]

- Each line "<!-- picture: NAME.png | caption -->" of the guides is, in the
  built page, a figure with that caption whose picture is written into the
  page: a whole PNG of the size the page gives it, with more than a handful
  of colours (a window drawn, not an empty or black frame).
- Made without pictures, the page is still made (exit status 0), names
  each picture it goes without on standard error, and holds no figure.

Prints each problem and exits 1 when there is one.
"""
import base64
import html
import re
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

MARKER = re.compile(r"^<!--\s*picture:\s*([\w.-]+\.png)\s*\|\s*(.*?)\s*-->\s*$", re.M)
FIGURE = re.compile(r'<figure class="window">\s*<img src="data:image/png;base64,([A-Za-z0-9+/=]+)" '
                    r'width="(\d+)" height="(\d+)" alt="[^"]*">\s*<figcaption>(.*?)</figcaption>\s*</figure>', re.S)


def png_pixels(data):
    """Width, height and the set of distinct rows' bytes of an 8-bit PNG (filtering aside)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, size = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            size = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)  # raises on a cut picture
    return size, len(set(raw))


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    make_help, page, guides = argv[1], Path(argv[2]), argv[3:]
    wanted = [m.groups() for g in guides for m in MARKER.finditer(Path(g).read_text(encoding="utf-8"))]
    problems = []
    if not wanted:
        problems.append("the guides picture no window")
    shown = {html.unescape(caption): (data, int(w), int(h)) for data, w, h, caption in FIGURE.findall(page.read_text(encoding="utf-8"))}
    for name, caption in wanted:
        if caption not in shown:
            problems.append(f"{page}: no picture {name} ({caption})")
            continue
        data, width, height = shown[caption]
        try:
            size, values = png_pixels(base64.b64decode(data))
        except (ValueError, zlib.error, struct.error) as error:
            problems.append(f"{page}: the picture {name} is not a whole PNG ({error})")
            continue
        if size != (width, height):
            problems.append(f"{page}: the picture {name} is {size[0]}x{size[1]}, the page says {width}x{height}")
        if values < 8:
            problems.append(f"{page}: the picture {name} is nearly empty ({values} byte values)")

    with tempfile.TemporaryDirectory() as scratch:
        bare = Path(scratch) / "index.htm"
        run = subprocess.run([sys.executable, make_help, str(bare), *guides], capture_output=True, text=True)
        if run.returncode != 0:
            problems.append(f"without pictures the page is not made: {run.stderr.strip()}")
        else:
            if "<figure" in bare.read_text(encoding="utf-8"):
                problems.append("made without pictures, the page still holds a figure")
            for name, _ in wanted:
                if name not in run.stderr:
                    problems.append(f"made without pictures, the page does not say that it goes without {name}")

    for p in problems:
        print(p)
    print(f"help page pictures: {len(wanted)} pictured, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
