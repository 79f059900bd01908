/*
 * Builds the text of the Python program that writes the five native import documents. The text
 * joins three pieces whose order matters: a head with the docstring and imports, assignments
 * generated from the shared word tables, and a body that uses those assignments as globals.
 * Nothing is run or written here; the body expects the check root and the converter folder as its
 * two arguments. The parser run looks for the same words, so a change in the tables changes both
 * the documents and what is expected of them.
 */
#include "selfcheck/recording/native_import_inputs.h"

#include <fmt/format.h>

#include "selfcheck/recording/native_fixture_words.h"

namespace quorvil::selfcheck::recording {
namespace {

// The runtime root is the folder two levels above the resolved interpreter (for Debian's
// Python, /usr). Debian has no python-pptx: the slide deck is written part by part, both slides
// on the title-and-content layout. The PDF is reportlab's invariant output, whose bytes do not
// depend on the time.
constexpr std::string_view kGeneratorHead = R"PY("""Fixed native import documents for the UI self-check; never accept input files."""
import json
import os
import pathlib
import sys
import zipfile
)PY";

// Each sys.path entry is checked against the runtime root before the converter folder is put in
// front, as that folder may lie elsewhere. The plain mkdir and the "x" modes make a second run in
// the same root fail. B4 stores 42 beside its formula because xlsxwriter does not calculate; 20 +
// 22 gives the same. A5 hides a Markdown heading in a cell, which the parse must keep inside the
// first sheet. relationships() numbers ids from rId1 in argument order, so the presentation's
// master must stay first, before its slides. The JSON summary comes last, after all five
// documents.
constexpr std::string_view kGeneratorBody = R"PY(
root = pathlib.Path(sys.argv[1]).resolve(strict=True)
converter = pathlib.Path(sys.argv[2]).resolve(strict=True)
runtime = pathlib.Path(sys.executable).resolve(strict=True).parents[1]


def inside(path, base):
    resolved = pathlib.Path(path).resolve()
    return resolved == base or base in resolved.parents


assert sys.prefix == sys.base_prefix, "virtual environment"
assert inside(sys.prefix, runtime), sys.prefix
for entry in sys.path:
    assert inside(entry, runtime), entry
sys.path.insert(0, str(converter))
import markitdown
import docx
import xlsxwriter
import openpyxl
import reportlab
from reportlab.pdfgen import canvas

assert inside(markitdown.__file__, converter), markitdown.__file__
for module in (docx, xlsxwriter, openpyxl, reportlab):
    assert inside(module.__file__, runtime) and not inside(module.__file__, runtime / "local"), module.__file__

inputs = root / "native-inputs"
inputs.mkdir(mode=0o700)
os.chmod(inputs, 0o700)

document = docx.Document()
document.add_heading("Native document", level=1)
for text in (SENTINELS[0][0], DOCUMENT_PHRASE + " 预算", SENTINELS[0][1]):
    document.add_paragraph(text)
document.save(str(inputs / "Picker document 预算.docx"))

workbook = xlsxwriter.Workbook(str(inputs / "Drop workbook 预算.xlsx"))
revenue = workbook.add_worksheet(SHEETS[0])
for row, values in enumerate((["Label", "Value"], [SENTINELS[1][0], 20], ["Second component", 22])):
    revenue.write_row(row, 0, values)
revenue.write("A4", FORMULA_LABEL)
revenue.write_formula("B4", "=SUM(B2:B3)", None, 42)
revenue.write("A5", "Cell heading\n## " + SHEET_HEADING)
costs = workbook.add_worksheet(SHEETS[1])
costs.write_row(0, 0, ["Label", "Value"])
costs.write_row(1, 0, [SENTINELS[1][1], 7])
workbook.close()

P = "http://schemas.openxmlformats.org/presentationml/2006/main"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
REL = "http://schemas.openxmlformats.org/package/2006/relationships"
TYPE = "application/vnd.openxmlformats-officedocument.presentationml."
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'


def relationships(*items):
    body = "".join(f'<Relationship Id="rId{n}" Type="{R}/{kind}" Target="{target}"/>'
                   for n, (kind, target) in enumerate(items, 1))
    return f'{HEAD}<Relationships xmlns="{REL}">{body}</Relationships>'


def shape(number, kind, text):
    placeholder = '<p:ph type="title"/>' if kind == "title" else '<p:ph idx="1"/>'
    paragraph = f"<a:p><a:r><a:t>{text}</a:t></a:r></a:p>" if text else "<a:p/>"
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{number}" name="{kind} {number}"/><p:cNvSpPr/>'
            f"<p:nvPr>{placeholder}</p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/>"
            f"{paragraph}</p:txBody></p:sp>")


def shapes(title, body):
    return ('<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
            f'<p:grpSpPr/>{shape(2, "title", title)}{shape(3, "body", body)}</p:spTree></p:cSld>')


slides = ((SLIDES[0], SENTINELS[2][0]), (SLIDES[1], SENTINELS[2][1]))
parts = {
    "[Content_Types].xml":
        f'{HEAD}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        f'<Override PartName="/ppt/presentation.xml" ContentType="{TYPE}presentation.main+xml"/>'
        f'<Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="{TYPE}slideMaster+xml"/>'
        f'<Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="{TYPE}slideLayout+xml"/>'
        + "".join(f'<Override PartName="/ppt/slides/slide{n}.xml" ContentType="{TYPE}slide+xml"/>'
                  for n in (1, 2)) + "</Types>",
    "_rels/.rels": relationships(("officeDocument", "ppt/presentation.xml")),
    "ppt/presentation.xml":
        f'{HEAD}<p:presentation xmlns:p="{P}" xmlns:r="{R}">'
        '<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>'
        '<p:sldIdLst><p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/></p:sldIdLst>'
        '<p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>',
    "ppt/_rels/presentation.xml.rels":
        relationships(("slideMaster", "slideMasters/slideMaster1.xml"), ("slide", "slides/slide1.xml"),
                      ("slide", "slides/slide2.xml")),
    "ppt/slideMasters/slideMaster1.xml":
        f'{HEAD}<p:sldMaster xmlns:a="{A}" xmlns:p="{P}" xmlns:r="{R}">{shapes("", "")}'
        '<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst></p:sldMaster>',
    "ppt/slideMasters/_rels/slideMaster1.xml.rels": relationships(("slideLayout", "../slideLayouts/slideLayout1.xml")),
    "ppt/slideLayouts/slideLayout1.xml":
        f'{HEAD}<p:sldLayout xmlns:a="{A}" xmlns:p="{P}" xmlns:r="{R}" type="obj">{shapes("", "")}</p:sldLayout>',
    "ppt/slideLayouts/_rels/slideLayout1.xml.rels": relationships(("slideMaster", "../slideMasters/slideMaster1.xml")),
}
for number, (title, body) in enumerate(slides, 1):
    parts[f"ppt/slides/slide{number}.xml"] = f'{HEAD}<p:sld xmlns:a="{A}" xmlns:p="{P}" xmlns:r="{R}">{shapes(title, body)}</p:sld>'
    parts[f"ppt/slides/_rels/slide{number}.xml.rels"] = relationships(("slideLayout", "../slideLayouts/slideLayout1.xml"))
with zipfile.ZipFile(inputs / "Drop slides 预算.pptx", "x", zipfile.ZIP_DEFLATED) as deck:
    for name, text in parts.items():
        deck.writestr(name, text)

pdf = canvas.Canvas(str(inputs / "Drop reference 预算.pdf"), invariant=1)
pdf.drawString(72, 720, SENTINELS[3][0])
pdf.showPage()
pdf.drawString(72, 720, SENTINELS[3][1])
pdf.showPage()
pdf.save()

(inputs / "Drop notes 预算.txt").write_text(f"{SENTINELS[4][0]}\n{NOTES_PHRASE}\n{SENTINELS[4][1]}\n", encoding="utf-8")

with open(root / "native-fixture-runtime.json", "x", encoding="utf-8") as summary:
    json.dump({"contained": True, "formats": 5}, summary)
)PY";

}  // namespace

// The words are put between double quotes without escaping, so a word in the tables must hold no
// double quote, backslash or line break, or the Python literal would end early or change. The
// slide titles and the deck's sentinels also go into XML text as they are, which rules out "&" and
// "<" for them.
std::string native_fixture_generator() {
  std::string words;
  // Each round adds one tuple, the first being ("QUORVILDOCXFIRST42", "QUORVILDOCXLATE42"). The
  // body picks pairs by position, SENTINELS[0] for the Word document up to SENTINELS[4] for the
  // notes, so the table must keep its order. Python accepts the comma left after the last pair.
  for (const auto& sentinels : kNativeSentinels) words += fmt::format("(\"{}\", \"{}\"), ", sentinels.first, sentinels.late);
  // The head and the body are arguments, not part of the format string: fmt interprets braces only
  // in the latter, so the body's f-strings and dictionaries come through unchanged. Fields are
  // filled by position, so a new assignment needs its value at the matching place in the list. The
  // head ends with a line break, which puts SENTINELS on a line of its own.
  return fmt::format("{}SENTINELS = ({})\nDOCUMENT_PHRASE = \"{}\"\nNOTES_PHRASE = \"{}\"\nFORMULA_LABEL = \"{}\"\n"
                     "SHEET_HEADING = \"{}\"\nSHEETS = (\"{}\", \"{}\")\nSLIDES = (\"{}\", \"{}\")\n{}",
                     kGeneratorHead, words, kNativeDocumentPhrase, kNativeNotesPhrase, kNativeFormulaLabel,
                     kNativeSheetHeadingText, kNativeSheets[0], kNativeSheets[1], kNativeSlides[0], kNativeSlides[1],
                     kGeneratorBody);
}

}  // namespace quorvil::selfcheck::recording
