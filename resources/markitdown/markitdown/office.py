"""Word, Excel and PowerPoint files as Markdown."""

import posixpath
import re
import zipfile
from xml.etree import ElementTree

NS = {
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
}
SLIDE_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide"


def cell_text(value):
    if value is None:
        return ""
    text = str(value).replace("\r\n", " ").replace("\n", " ")
    return text.replace("|", "\\|").strip()


def markdown_table(rows):
    rows = [[cell_text(value) for value in row] for row in rows]
    rows = [row for row in rows if any(row)]
    if not rows:
        return ""
    width = max(len(row) for row in rows)
    rows = [row + [""] * (width - len(row)) for row in rows]
    lines = ["| " + " | ".join(rows[0]) + " |", "|" + "|".join([" --- "] * width) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows[1:]]
    return "\n".join(lines)


def heading_level(style_name):
    if not style_name:
        return 0
    if style_name == "Title":
        return 1
    match = re.fullmatch(r"Heading\s*([1-6])", style_name)
    return int(match.group(1)) if match else 0


def docx_markdown(path):
    import docx
    from docx.table import Table
    from docx.text.paragraph import Paragraph

    document = docx.Document(path)
    blocks = []
    for child in document.element.body.iterchildren():
        tag = child.tag.rsplit("}", 1)[-1]
        if tag == "p":
            paragraph = Paragraph(child, document)
            text = paragraph.text.strip()
            if not text:
                continue
            level = heading_level(paragraph.style.name if paragraph.style is not None else "")
            blocks.append(("#" * level + " " + text) if level else text)
        elif tag == "tbl":
            table = Table(child, document)
            rendered = markdown_table([[cell.text for cell in row.cells] for row in table.rows])
            if rendered:
                blocks.append(rendered)
    return "\n\n".join(blocks)


def xlsx_markdown(path):
    import openpyxl

    workbook = openpyxl.load_workbook(path, read_only=True, data_only=True)
    sections = []
    for sheet in workbook.worksheets:
        table = markdown_table(sheet.iter_rows(values_only=True))
        sections.append(f"## Sheet: {sheet.title}\n\n{table}".rstrip())
    workbook.close()
    return "\n\n".join(sections)


def xls_markdown(path):
    import xlrd

    workbook = xlrd.open_workbook(path)
    sections = []
    for sheet in workbook.sheets():
        rows = [sheet.row_values(index) for index in range(sheet.nrows)]
        sections.append(f"## Sheet: {sheet.name}\n\n{markdown_table(rows)}".rstrip())
    return "\n\n".join(sections)


def slide_paths(archive):
    """The slide parts in the order the presentation lists them."""
    presentation = ElementTree.fromstring(archive.read("ppt/presentation.xml"))
    relations = ElementTree.fromstring(archive.read("ppt/_rels/presentation.xml.rels"))
    targets = {rel.get("Id"): rel.get("Target") for rel in relations.findall("rel:Relationship", NS)
               if rel.get("Type") == SLIDE_TYPE}
    paths = []
    for slide in presentation.iterfind("p:sldIdLst/p:sldId", NS):
        target = targets.get(slide.get(f"{{{NS['r']}}}id"))
        if target:
            paths.append(posixpath.normpath(posixpath.join("ppt", target.lstrip("/"))))
    return paths


def shape_paragraphs(shape):
    lines = []
    for paragraph in shape.iterfind(".//a:p", NS):
        text = "".join(run.text or "" for run in paragraph.iterfind(".//a:t", NS)).strip()
        if text:
            lines.append(text)
    return lines


def is_title_shape(shape):
    placeholder = shape.find("p:nvSpPr/p:nvPr/p:ph", NS)
    return placeholder is not None and placeholder.get("type") in ("title", "ctrTitle")


def slide_markdown(number, xml):
    root = ElementTree.fromstring(xml)
    title = None
    body = []
    for shape in root.iterfind(".//p:sp", NS):
        lines = shape_paragraphs(shape)
        if not lines:
            continue
        if title is None and is_title_shape(shape):
            title = " ".join(lines)
        else:
            body.extend(lines)
    parts = [f"<!-- Slide number: {number} -->"]
    if title:
        parts.append(f"# {title}")
    parts.extend(body)
    return "\n".join(parts)


def pptx_markdown(path):
    with zipfile.ZipFile(path) as archive:
        slides = [slide_markdown(number, archive.read(part))
                  for number, part in enumerate(slide_paths(archive), start=1)]
    return "\n\n".join(slides)
