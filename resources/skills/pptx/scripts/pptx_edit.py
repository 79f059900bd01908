#!/usr/bin/env python3
"""Read and change a PowerPoint deck (.pptx) with Python's standard library.

  pptx_edit.py text FILE                  print each slide's texts, "slide N:" before them
  pptx_edit.py replace FILE OLD NEW       replace OLD by NEW in the slides' text runs
  pptx_edit.py unpack FILE FOLDER         extract the package's parts to edit the XML by hand
  pptx_edit.py pack FOLDER FILE           build the package again from FOLDER

Slides are listed in the deck's order (ppt/presentation.xml). A change is written beside FILE
and renamed over it, so FILE is either the old or the new deck. --out PATH writes elsewhere.
"""
import argparse
import os
import re
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

NS = {
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
}
TEXT_RUN = re.compile(r"(<a:t(?:\s[^>]*)?>)(.*?)(</a:t>)", re.S)


def slide_parts(package):
    """The slide part names in the deck's order."""
    presentation = ET.fromstring(package.read("ppt/presentation.xml"))
    relations = ET.fromstring(package.read("ppt/_rels/presentation.xml.rels"))
    targets = {rel.get("Id"): rel.get("Target") for rel in relations.findall("rel:Relationship", NS)}
    names = []
    for slide in presentation.findall("p:sldIdLst/p:sldId", NS):
        target = targets[slide.get("{%s}id" % NS["r"])]
        names.append(target.lstrip("/") if target.startswith("/") else "ppt/" + target)
    return names


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write_package(parts, path):
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix=".pptx_edit.", suffix=".pptx", dir=folder)
    os.close(handle)
    try:
        with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as out:
            for name, data in parts:
                out.writestr(name, data)
        if os.path.exists(path):
            os.chmod(temporary, os.stat(path).st_mode & 0o7777)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def read_parts(path):
    with zipfile.ZipFile(path) as package:
        # [Content_Types].xml stays the first part, as Office expects.
        names = sorted(package.namelist(), key=lambda name: name != "[Content_Types].xml")
        return [(name, package.read(name)) for name in names]


def show_text(path):
    with zipfile.ZipFile(path) as package:
        for number, name in enumerate(slide_parts(package), start=1):
            root = ET.fromstring(package.read(name))
            print(f"slide {number}:")
            for text in root.iter("{%s}t" % NS["a"]):
                print(text.text or "")


def replace_text(path, old, new, out):
    parts, count = [], 0
    with zipfile.ZipFile(path) as package:
        slides = set(slide_parts(package))
    # Only what stands in the text runs counts: the same letters in an attribute or a tag
    # (a colour, a font size, a shape's name) are no text of the slide.
    def in_run(match):
        nonlocal count
        count += match.group(2).count(escape(old))
        return match.group(1) + match.group(2).replace(escape(old), escape(new)) + match.group(3)

    for name, data in read_parts(path):
        if name in slides:
            data = TEXT_RUN.sub(in_run, data.decode("utf-8")).encode("utf-8")
        parts.append((name, data))
    if count == 0:
        print(f"not found: {old}", file=sys.stderr)
        return 1
    write_package(parts, out or path)
    print(f"replaced {count}")
    return 0


def pack(folder, path):
    parts = []
    for root, _, files in os.walk(folder):
        for file in files:
            full = os.path.join(root, file)
            with open(full, "rb") as handle:
                parts.append((os.path.relpath(full, folder).replace(os.sep, "/"), handle.read()))
    parts.sort(key=lambda part: part[0] != "[Content_Types].xml")
    write_package(parts, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["text", "replace", "unpack", "pack"])
    parser.add_argument("values", nargs="+")
    parser.add_argument("--out")
    args = parser.parse_args()
    needed = {"text": 1, "replace": 3, "unpack": 2, "pack": 2}[args.command]
    if len(args.values) != needed:
        parser.error(f"{args.command} needs {needed} arguments")
    if args.command == "text":
        show_text(args.values[0])
        return 0
    if args.command == "replace":
        return replace_text(*args.values, args.out)
    if args.command == "unpack":
        with zipfile.ZipFile(args.values[0]) as package:
            package.extractall(args.values[1])
        return 0
    pack(*args.values)
    return 0


if __name__ == "__main__":
    sys.exit(main())
