#!/usr/bin/env python3
"""Read PDF files and make them from other documents.

  pdf_tools.py text FILE                   print the text (pdfminer)
  pdf_tools.py make SOURCE OUTFOLDER       convert a .docx, .odt, .xlsx, .pptx, .txt or .html
                                           file to PDF with LibreOffice (soffice)

To make a new PDF, write the document first (for example a .docx with python-docx), then
convert it. The PDF lands in OUTFOLDER under the source's name with the extension .pdf.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def text(path):
    from pdfminer.high_level import extract_text

    print(extract_text(path))
    return 0


def make(source, folder):
    soffice = shutil.which("soffice")
    if soffice is None:
        print("soffice not found: LibreOffice is not installed", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="pdf_tools.") as profile:
        done = subprocess.run([soffice, f"-env:UserInstallation=file://{profile}", "--headless",
                               "--convert-to", "pdf", "--outdir", folder, source])
    target = os.path.join(folder, os.path.splitext(os.path.basename(source))[0] + ".pdf")
    if done.returncode != 0 or not os.path.exists(target):
        print(f"conversion failed: {source}", file=sys.stderr)
        return 1
    print(target)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["text", "make"])
    parser.add_argument("values", nargs="+")
    args = parser.parse_args()
    if args.command == "text" and len(args.values) == 1:
        return text(args.values[0])
    if args.command == "make" and len(args.values) == 2:
        return make(*args.values)
    parser.error("wrong number of arguments")
    return 2


if __name__ == "__main__":
    sys.exit(main())
