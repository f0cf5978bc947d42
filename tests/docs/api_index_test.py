#!/usr/bin/python3
"""api_index_test.py <html dir> <mainpage.md> <header dir>...

The API reference opens on an index page that links every public header's
page, and every function, type and constant the page names resolves to its
documentation.
"""
import html
import re
import sys
from pathlib import Path


def doxygen_page(header):
    """Doxygen's page name of a header: kox_lib.h -> kox__lib_8h.html."""
    return header.replace("_", "__").replace(".", "_8") + ".html"


def main():
    html_dir, mainpage = Path(sys.argv[1]), Path(sys.argv[2])
    headers = sorted(p.name for d in sys.argv[3:] for p in Path(d).glob("*.h"))
    index = (html_dir / "index.html").read_text()
    links = set(re.findall(r'href="([^"#]+)', index))
    problems = [f"index.html does not link {h} ({doxygen_page(h)})"
                for h in headers if doxygen_page(h) not in links]
    # Every kox_name() and ::kox_type / #KOX_CONSTANT of the page is a link.
    linked = {html.unescape(text) for text in re.findall(r'<a class="el"[^>]*>([^<]+)</a>', index)}
    source = mainpage.read_text()
    names = set(re.findall(r"\b(kox_[a-zA-Z0-9_]+\(\))", source))
    names |= set(re.findall(r"(?<![\w:])::([a-z_][a-z0-9_]*)", source))
    names |= set(re.findall(r"(?<![\w{])#(KOX_[A-Z0-9_]+)", source))
    problems += [f"index.html names {name} without a link to it" for name in sorted(names - linked)]
    if len(names) < 10:
        problems.append(f"index.html names only {len(names)} functions, types and constants")
    for problem in problems:
        print(problem)
    if not problems:
        print(f"index.html links {len(headers)} headers and {len(names)} names")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
