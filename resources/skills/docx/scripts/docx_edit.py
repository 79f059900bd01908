#!/usr/bin/env python3
"""Read and change a Word document (.docx) with python-docx.

  docx_edit.py text FILE                      print the paragraphs, one a line
  docx_edit.py append FILE TEXT [--style S]   add a paragraph at the end
  docx_edit.py replace FILE OLD NEW           replace OLD by NEW in every paragraph and table cell

A change is written to a new file beside FILE and then renamed over it, so FILE is either
the old or the new document, never half written. --out PATH writes the result there instead.
"""
import argparse
import os
import sys
import tempfile

import docx


def save_atomically(document, path):
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix=".docx_edit.", suffix=".docx", dir=folder)
    os.close(handle)
    try:
        document.save(temporary)
        if os.path.exists(path):
            os.chmod(temporary, os.stat(path).st_mode & 0o7777)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def all_paragraphs(document):
    yield from document.paragraphs
    for table in document.tables:
        for row in table.rows:
            for cell in row.cells:
                yield from cell.paragraphs


def replace_in_paragraph(paragraph, old, new):
    if old not in paragraph.text:
        return 0
    count = paragraph.text.count(old)
    for run in paragraph.runs:
        if old in run.text:
            run.text = run.text.replace(old, new)
    if old in paragraph.text:
        # The text spans several runs: the first run takes the whole new text.
        text = paragraph.text.replace(old, new)
        for index, run in enumerate(paragraph.runs):
            run.text = text if index == 0 else ""
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["text", "append", "replace"])
    parser.add_argument("file")
    parser.add_argument("values", nargs="*")
    parser.add_argument("--style")
    parser.add_argument("--out")
    args = parser.parse_args()
    document = docx.Document(args.file)
    if args.command == "text":
        for paragraph in all_paragraphs(document):
            print(paragraph.text)
        return 0
    if args.command == "append":
        if len(args.values) != 1:
            parser.error("append needs one TEXT")
        document.add_paragraph(args.values[0], style=args.style)
    else:
        if len(args.values) != 2:
            parser.error("replace needs OLD and NEW")
        count = sum(replace_in_paragraph(p, args.values[0], args.values[1]) for p in all_paragraphs(document))
        if count == 0:
            print(f"not found: {args.values[0]}", file=sys.stderr)
            return 1
        print(f"replaced {count}")
    save_atomically(document, args.out or args.file)
    return 0


if __name__ == "__main__":
    sys.exit(main())
