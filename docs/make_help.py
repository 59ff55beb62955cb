#!/usr/bin/env python3
"""Writes Pkavra's help page, index.htm, from the Markdown user guides.

    make_help.py [--pictures DIR] OUTPUT.htm GUIDE.md [GUIDE.md ...]

The guides are joined in the order given into one page with a table of
contents and a small inline stylesheet, so that the page stands alone in the
programs' folder. Each guide's top heading (#) becomes a chapter of the page.
A link to "#anchor" must name a heading of the page; a broken one is an error
(exit status 1), so the guides cannot point into nothing.

A line of a guide that reads

    <!-- picture: main-window.png | The main window after two runs -->

(a comment, so the guide itself shows nothing there) becomes that picture
of DIR with its caption, written into the page itself. The pictures are the
windows as tools/screenshots.sh draws them at build time. Without DIR, or
with a picture missing from it, the page is made without that picture and
says so on standard error.
"""
import base64
import html
import re
import struct
import sys
from pathlib import Path

import markdown

TITLE = "Pkavra help"

STYLE = """
:root { --ink: #1d2433; --muted: #556070; --rule: #d5dae2; --tint: #f3f5f8; --accent: #1f5f99; }
* { box-sizing: border-box; }
html { font-size: 16px; }
body { margin: 0; color: var(--ink); background: #fff;
       font-family: "DejaVu Sans", "Segoe UI", Helvetica, Arial, sans-serif; line-height: 1.5; }
main { max-width: 60rem; margin: 0 auto; padding: 1.5rem 1.5rem 4rem; }
h1 { font-size: 1.9rem; margin: 0.5rem 0 0.25rem; }
h2 { font-size: 1.5rem; margin: 3rem 0 0.75rem; padding-top: 0.75rem; border-top: 3px solid var(--accent); }
h3 { font-size: 1.2rem; margin: 2rem 0 0.5rem; }
h4 { font-size: 1.05rem; margin: 1.5rem 0 0.4rem; }
p, ul, ol { margin: 0.5rem 0 0.9rem; }
li { margin: 0.2rem 0; }
a { color: var(--accent); }
code { font-family: "DejaVu Sans Mono", Consolas, monospace; font-size: 0.88em;
       background: var(--tint); padding: 0.05em 0.3em; border-radius: 3px; }
pre { background: var(--tint); border: 1px solid var(--rule); border-radius: 4px;
      padding: 0.75rem 1rem; overflow-x: auto; }
pre code { background: none; padding: 0; font-size: 0.85rem; }
table { border-collapse: collapse; margin: 0.75rem 0 1.25rem; font-size: 0.9rem; }
th, td { border: 1px solid var(--rule); padding: 0.35rem 0.55rem; text-align: left; vertical-align: top; }
th { background: var(--tint); }
td code { white-space: nowrap; }
.subtitle { color: var(--muted); margin-top: 0; }
nav.toc { background: var(--tint); border: 1px solid var(--rule); border-radius: 6px;
          padding: 0.75rem 1.25rem; margin: 1.25rem 0 2rem; }
nav.toc h2 { font-size: 1.1rem; margin: 0.25rem 0 0.5rem; padding: 0; border: none; }
nav.toc > ol { columns: 2; column-gap: 2.5rem; margin: 0; padding-left: 1.25rem; }
nav.toc > ol > li { break-inside: avoid; font-weight: bold; margin-top: 0.35rem; }
nav.toc ol ol { font-weight: normal; padding-left: 1.1rem; margin: 0.15rem 0; }
nav.toc li { margin: 0.05rem 0; }
nav.toc a { text-decoration: none; }
nav.toc a:hover { text-decoration: underline; }
@media (max-width: 45rem) { nav.toc > ol { columns: 1; } }
figure.window { margin: 1rem 0 1.5rem; }
figure.window img { max-width: 100%; height: auto; border: 1px solid var(--rule);
                    box-shadow: 0 2px 6px rgba(0, 0, 0, 0.12); }
figure.window figcaption { color: var(--muted); font-size: 0.9rem; margin-top: 0.35rem; }
@media print { nav.toc { break-after: page; } h2 { break-before: page; } }
"""


def toc_html(tokens):
    """Nested list of the chapters (h2) and their sections (h3)."""
    def items(nodes, depth):
        out = []
        for node in nodes:
            sub = [n for n in node["children"]] if depth < 2 else []
            inner = f'<a href="#{node["id"]}">{node["name"]}</a>'
            if sub:
                inner += "\n<ol>\n" + "\n".join(items(sub, depth + 1)) + "\n</ol>"
            out.append(f"<li>{inner}</li>")
        return out
    return "<ol>\n" + "\n".join(items(tokens, 1)) + "\n</ol>"


PICTURE = re.compile(r"^<!--\s*picture:\s*([\w.-]+\.png)\s*\|\s*(.*?)\s*-->\s*$", re.M)


def png_size(data):
    """Width and height from a PNG's header, or None for what is not a PNG."""
    if len(data) < 24 or data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def figure(name, caption, pictures):
    """The picture as a figure of the page, or "" (with a note) when there is none."""
    data = (pictures / name).read_bytes() if pictures and (pictures / name).is_file() else None
    size = png_size(data) if data else None
    if size is None:
        print(f"make_help.py: no picture {name} ({'not made' if pictures else 'no pictures given'}); "
              "the page goes without it", file=sys.stderr)
        return ""
    source = "data:image/png;base64," + base64.b64encode(data).decode("ascii")
    text = html.escape(caption)
    return (f'\n<figure class="window">\n<img src="{source}" width="{size[0]}" height="{size[1]}" alt="{text}">\n'
            f"<figcaption>{text}</figcaption>\n</figure>\n")


def build(guides, pictures=None):
    text = "\n\n".join(Path(g).read_text(encoding="utf-8").rstrip() + "\n" for g in guides)
    text = PICTURE.sub(lambda m: figure(m.group(1), m.group(2), pictures), text)
    md = markdown.Markdown(
        extensions=["tables", "fenced_code", "toc"],
        extension_configs={"toc": {"baselevel": 2, "permalink": False}},
        output_format="html")
    body = md.convert(text)

    # A link to another guide ("input-workbook.md", "x.md#part") becomes a
    # link into the page: to that guide's chapter, or to the anchor given.
    chapters = re.findall(r'<h2 id="([^"]+)"', body)
    if len(chapters) != len(guides):
        raise ValueError(f"each guide needs exactly one top heading (#): {len(guides)} guides, "
                         f"{len(chapters)} top headings")
    chapter_of = {Path(g).name: c for g, c in zip(guides, chapters)}

    def page_link(match):
        target, anchor = match.group(1), match.group(2)
        if target not in chapter_of:
            raise ValueError(f"link to {target}, which is not a chapter of the page")
        return f'href="#{anchor or chapter_of[target]}"'
    body = re.sub(r'href="([\w.-]+\.md)(?:#([^"]*))?"', page_link, body)

    ids = set(re.findall(r'\sid="([^"]+)"', body))
    broken = sorted(set(re.findall(r'href="#([^"]+)"', body)) - ids)
    if broken:
        raise ValueError("links to missing headings: " + ", ".join("#" + b for b in broken))

    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{html.escape(TITLE)}</title>
<style>{STYLE}</style>
</head>
<body>
<main>
<h1>{html.escape(TITLE)}</h1>
<p class="subtitle">Pkavra, a yearly model of a farm that grows trees and crops together:
the program's windows, the input and output workbooks, and <code>pkavra-run</code>.</p>
<nav class="toc">
<h2 id="contents">Contents</h2>
{toc_html(md.toc_tokens)}
</nav>
{body}
</main>
</body>
</html>
"""


def main(argv):
    args = argv[1:]
    pictures = None
    if args[:1] == ["--pictures"] and len(args) >= 2:
        pictures, args = Path(args[1]), args[2:]
    if len(args) < 2:
        print("usage: make_help.py [--pictures DIR] OUTPUT.htm GUIDE.md [GUIDE.md ...]", file=sys.stderr)
        return 2
    try:
        page = build(args[1:], pictures)
    except (OSError, ValueError) as error:
        print(f"make_help.py: {error}", file=sys.stderr)
        return 1
    out = Path(args[0])
    tmp = out.with_name(out.name + ".tmp")
    tmp.write_text(page, encoding="utf-8")
    tmp.replace(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
