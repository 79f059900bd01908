"""One converter per file kind; `convert` picks it by the file's extension."""

import os
import shutil
import subprocess
import tempfile

from .office import docx_markdown, pptx_markdown, xls_markdown, xlsx_markdown


class ConversionError(Exception):
    pass


def pdf_markdown(path):
    from pdfminer.high_level import extract_text

    return extract_text(path)


def html_markdown(path):
    import html2text

    with open(path, "rb") as handle:
        raw = handle.read()
    converter = html2text.HTML2Text()
    converter.body_width = 0
    converter.ignore_images = True
    return converter.handle(raw.decode("utf-8", errors="replace"))


def soffice_program():
    explicit = os.environ.get("QUORVIL_SOFFICE_BIN", "").strip()
    if explicit:
        return explicit
    for candidate in ("/usr/lib/libreoffice/program/soffice", shutil.which("soffice")):
        if candidate and os.path.isfile(candidate):
            return candidate
    raise ConversionError("LibreOffice is not installed (needed for .doc and .ppt files)")


def via_libreoffice(path, target, reader):
    """Converts an old binary Office file to its XML form with LibreOffice, then reads that."""
    with tempfile.TemporaryDirectory(prefix="quorvil-markitdown-") as work:
        profile = os.path.join(work, "profile")
        out = os.path.join(work, "out")
        result = subprocess.run(
            [soffice_program(), f"-env:UserInstallation=file://{profile}", "--headless", "--norestore",
             "--convert-to", target, "--outdir", out, path],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=100)
        stem = os.path.splitext(os.path.basename(path))[0]
        converted = os.path.join(out, f"{stem}.{target}")
        if result.returncode != 0 or not os.path.isfile(converted):
            detail = result.stderr.decode("utf-8", errors="replace").strip()
            raise ConversionError(f"LibreOffice could not convert the file to {target}: {detail}")
        return reader(converted)


CONVERTERS = {
    "docx": docx_markdown,
    "doc": lambda path: via_libreoffice(path, "docx", docx_markdown),
    "pptx": pptx_markdown,
    "ppt": lambda path: via_libreoffice(path, "pptx", pptx_markdown),
    "xlsx": xlsx_markdown,
    "xlsm": xlsx_markdown,
    "xls": xls_markdown,
    "pdf": pdf_markdown,
    "htm": html_markdown,
    "html": html_markdown,
}


def convert(path):
    extension = os.path.splitext(path)[1].lstrip(".").lower()
    converter = CONVERTERS.get(extension)
    if converter is None:
        raise ConversionError(f"unsupported file kind: .{extension}")
    if not os.path.isfile(path):
        raise ConversionError(f"no such file: {path}")
    return converter(path)
