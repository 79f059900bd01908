#!/usr/bin/python3
"""What Word readers see in the documents the program writes.

  docx_probe.py read FILE
      prints JSON: {"paragraphs": [{"style", "text"}], "tables": [[[cell text]]],
      "links": [hyperlink targets by relationship id]}, as python-docx reads them.
  docx_probe.py check DIR EVERY
      parses every XML part of every .docx in DIR and opens every EVERY-th one with
      python-docx; prints "checked N" or the first failure (exit status 1).
"""
import json
import os
import sys
import zipfile
import xml.etree.ElementTree as ElementTree

import docx
from docx.opc.constants import RELATIONSHIP_TYPE


def read(path):
    document = docx.Document(path)
    links = [rel.target_ref for rid, rel in sorted(document.part.rels.items(), key=lambda item: int(item[0][3:]))
             if rel.reltype == RELATIONSHIP_TYPE.HYPERLINK]
    return {
        "paragraphs": [{"style": p.style.name, "text": p.text} for p in document.paragraphs],
        "tables": [[[cell.text for cell in row.cells] for row in table.rows] for table in document.tables],
        "links": links,
    }


def check(folder, every):
    names = sorted(name for name in os.listdir(folder) if name.endswith(".docx"))
    for index, name in enumerate(names):
        path = os.path.join(folder, name)
        with zipfile.ZipFile(path) as archive:
            for part in archive.namelist():
                try:
                    ElementTree.fromstring(archive.read(part))
                except ElementTree.ParseError as error:
                    print(f"{name} {part}: {error}")
                    return 1
        if index % every == 0:
            try:
                read(path)
            except Exception as error:  # any failure of the reader is the finding
                print(f"{name}: python-docx: {error!r}")
                return 1
    print(f"checked {len(names)}")
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "read":
        print(json.dumps(read(sys.argv[2])))
    elif sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], int(sys.argv[3])))
    else:
        sys.exit(f"unknown command {sys.argv[1]}")
