#!/usr/bin/env python3
"""Read and change an Excel workbook (.xlsx, .xlsm) with openpyxl.

  xlsx_edit.py show FILE [--sheet NAME]             print the used cells as CELL<TAB>VALUE
  xlsx_edit.py set FILE CELL VALUE [--sheet NAME]   set one cell; a VALUE starting with "=" is a formula
  xlsx_edit.py sheets FILE                          print the sheet names

Numbers are stored as numbers. A change is written beside FILE and renamed over it, so FILE
is either the old or the new workbook. --out PATH writes the result there instead.
"""
import argparse
import math
import os
import sys
import tempfile

import openpyxl


def typed(value):
    for convert in (int, float):
        try:
            number = convert(value)
        except ValueError:
            continue
        # "nan" and "inf" are words here: a workbook cell holds no such number.
        if math.isfinite(number):
            return number
    return value


def save_atomically(workbook, path):
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix=".xlsx_edit.", suffix=".xlsx", dir=folder)
    os.close(handle)
    try:
        workbook.save(temporary)
        if os.path.exists(path):
            os.chmod(temporary, os.stat(path).st_mode & 0o7777)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["show", "set", "sheets"])
    parser.add_argument("file")
    parser.add_argument("values", nargs="*")
    parser.add_argument("--sheet")
    parser.add_argument("--out")
    args = parser.parse_args()
    keep_vba = args.file.lower().endswith(".xlsm")
    workbook = openpyxl.load_workbook(args.file, keep_vba=keep_vba)
    if args.command == "sheets":
        print("\n".join(workbook.sheetnames))
        return 0
    if args.sheet and args.sheet not in workbook.sheetnames:
        print(f"no sheet named {args.sheet}", file=sys.stderr)
        return 1
    sheet = workbook[args.sheet] if args.sheet else workbook.active
    if args.command == "show":
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is not None:
                    print(f"{cell.coordinate}\t{cell.value}")
        return 0
    if len(args.values) != 2:
        parser.error("set needs CELL and VALUE")
    sheet[args.values[0]] = typed(args.values[1])
    save_atomically(workbook, args.out or args.file)
    return 0


if __name__ == "__main__":
    sys.exit(main())
