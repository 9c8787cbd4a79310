#!/usr/bin/env python3
"""The benchmarks' inputs: every JSON document of the data folder, and the
big document made from three of them.

The big document is twitter.json, citm_catalog.json and canada.json in turn
under keys "<name>_<round>", whole rounds, until it holds at least 100 MiB
(105.9 MB, 101 MiB). benchmarks/text/Documents.cpp makes the same bytes in
memory; the tool's and the Python module's benchmarks make it here.

Usage:
  corpus.py list [--data DIR]            the documents, one path a line
  corpus.py big OUT [--data DIR] [--mb N]
  corpus.py ini-source IN OUT            IN with every line break inside a
                                         string turned into a space, so that
                                         the tool can save it as INI
"""

import argparse
import json
import os
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
# The data folder: $XEMETADATA_DATA, or shared/data/json beside the checkout.
DATA = pathlib.Path(os.environ.get("XEMETADATA_DATA")
                    or ROOT.parent / "shared" / "data" / "json")
BIG_PARTS = ("twitter", "citm_catalog", "canada")
BIG_MB = 100


def documents(data=DATA):
    """Every .json file of the data folder, by name."""
    return sorted(pathlib.Path(data).glob("*.json"))


def make_big(out, data=DATA, megabytes=BIG_MB):
    """Writes the big document to `out` (unless it is there with the size
    the same inputs give) and answers its path."""
    parts = [(name, (pathlib.Path(data) / (name + ".json")).read_bytes())
             for name in BIG_PARTS]
    target = megabytes << 20
    big = bytearray(b"{")
    round_number = 0
    while len(big) < target:
        round_number += 1
        for name, text in parts:
            if len(big) > 1:
                big += b","
            big += b'"%s_%d":' % (name.encode(), round_number) + text
    big += b"}"
    out = pathlib.Path(out)
    if not out.exists() or out.stat().st_size != len(big):
        out.write_bytes(bytes(big))
    return out


_TOKEN = re.compile(r'"(?:[^"\\]|\\.)*"(\s*:)?', re.S)
_NAME_MARKS = str.maketrans("=[]\\", "____")


def _ini_string(string, is_name):
    text = " ".join(json.loads(string).replace("\r", "\n").split("\n"))
    text = text.strip(" \t\f\v")
    if is_name:
        text = text.translate(_NAME_MARKS)
        if not text or text[0] in ";#":
            text = "_" + text
    return json.dumps(text, ensure_ascii=False)


def ini_source(text):
    """The JSON text mended as benchmarks/text/TreeEntries.cpp mends a tree
    for INI, string by string (numbers and the rest are kept as written):
    line breaks become spaces and white space at either end goes; in names,
    "=", "[", "]" and "\\" become "_", and a name that is empty or starts
    with ";" or "#" gets a leading "_"."""
    def mend(match):
        string, colon = match.group(0), match.group(1)
        if colon:
            string = string[:len(string) - len(colon)]
        inner = string[1:-1]
        plain = ("\\" not in inner and inner[:1] not in (" ", "\t")
                 and inner[-1:] not in (" ", "\t"))
        if plain and (not colon or (inner and inner[0] not in ";#"
                                    and not any(c in inner for c in "=[]"))):
            return match.group(0)
        return _ini_string(string, bool(colon)) + (colon or "")
    return _TOKEN.sub(mend, text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    listing = commands.add_parser("list")
    listing.add_argument("--data", type=pathlib.Path, default=DATA)
    big = commands.add_parser("big")
    big.add_argument("out", type=pathlib.Path)
    big.add_argument("--data", type=pathlib.Path, default=DATA)
    big.add_argument("--mb", type=int, default=BIG_MB)
    mended = commands.add_parser("ini-source")
    mended.add_argument("source", type=pathlib.Path)
    mended.add_argument("out", type=pathlib.Path)
    args = parser.parse_args()
    if args.command == "list":
        for path in documents(args.data):
            print(path)
    elif args.command == "big":
        print(make_big(args.out, args.data, args.mb))
    else:
        args.out.write_text(ini_source(args.source.read_text(encoding="utf-8")),
                            encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
