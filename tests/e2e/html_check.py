#!/usr/bin/env python3
"""Reads an HTML page as a browser's parser does and checks that it stands
alone: valid UTF-8, a charset of utf-8, every element closed in order, no
script, nothing fetched from elsewhere. Prints the page's text: each table
row as its cells joined by " | ", every other block of text on a line of its
own. Exits 1 with the reason on stderr when the page is not so."""

import html.parser
import re
import sys

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}
FETCHING = {"script", "link", "img", "iframe", "object", "embed", "frame", "audio", "video",
            "source", "base"}
BLOCKS = {"h1", "h2", "h3", "p", "title", "li", "caption"}


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open = []
        self.problems = []
        self.lines = []
        self.cells = None
        self.text = ""
        self.charset = None
        self.in_style = False

    def handle_starttag(self, tag, attrs):
        if tag in FETCHING:
            self.problems.append("<%s> fetches or runs something" % tag)
        for name, value in attrs:
            if name in ("src", "href", "srcset", "action") or name.startswith("on"):
                self.problems.append("<%s %s=...>" % (tag, name))
            if name == "style" and value and "url(" in value:
                self.problems.append("<%s style> with url()" % tag)
        if tag == "meta":
            for name, value in attrs:
                if name == "charset":
                    self.charset = value
        if tag not in VOID:
            self.open.append(tag)
        if tag == "style":
            self.in_style = True
        if tag == "tr":
            self.cells = []
        if tag in ("td", "th") or tag in BLOCKS:
            self.text = ""

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.open or self.open[-1] != tag:
            self.problems.append("</%s> closes <%s>" % (tag, self.open[-1] if self.open else "nothing"))
            return
        self.open.pop()
        if tag == "style":
            self.in_style = False
        elif tag in ("td", "th") and self.cells is not None:
            self.cells.append(" ".join(self.text.split()))
        elif tag == "tr" and self.cells is not None:
            self.lines.append(" | ".join(self.cells))
            self.cells = None
        elif tag in BLOCKS:
            self.lines.append(" ".join(self.text.split()))

    def handle_data(self, data):
        if self.in_style:
            if re.search(r"url\(|@import", data):
                self.problems.append("the style sheet fetches something")
            return
        self.text += data


def main():
    raw = open(sys.argv[1], "rb").read()
    try:
        text = raw.decode("utf-8", errors="strict")
    except UnicodeDecodeError as e:
        print("not UTF-8: %s" % e, file=sys.stderr)
        return 1
    if not text.startswith("<!DOCTYPE html>"):
        print("no <!DOCTYPE html> first", file=sys.stderr)
        return 1
    page = Page()
    page.feed(text)
    page.close()
    if page.open:
        page.problems.append("never closed: " + " ".join(page.open))
    if (page.charset or "").lower() != "utf-8":
        page.problems.append("charset is %r" % page.charset)
    if page.problems:
        print("\n".join(page.problems), file=sys.stderr)
        return 1
    print("\n".join(page.lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
