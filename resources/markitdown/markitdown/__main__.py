"""Prints the Markdown of one document on standard output; a failure goes to standard error
with exit status 1."""

import sys

from .convert import ConversionError, convert


def main(argv):
    if len(argv) != 1:
        sys.stderr.write("usage: python3 -m markitdown FILE\n")
        return 2
    try:
        text = convert(argv[0])
    except ConversionError as error:
        sys.stderr.write(f"{error}\n")
        return 1
    except Exception as error:  # a broken document surfaces as the reader's own error
        sys.stderr.write(f"{type(error).__name__}: {error}\n")
        return 1
    sys.stdout.write(text)
    if text and not text.endswith("\n"):
        sys.stdout.write("\n")
    return 0


sys.exit(main(sys.argv[1:]))
