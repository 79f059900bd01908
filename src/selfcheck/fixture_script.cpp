/*
 * Holds a Python program as text and judges the summary that program leaves behind; nothing here
 * runs it. The program first asserts where the interpreter, its search path and its modules come
 * from, then writes seven documents around one sentinel, and writes the JSON summary last. A
 * summary therefore appears only after the earlier steps went through. The values it dumps and the
 * values is_contained_fixture_summary compares with are two separate copies and have to change
 * together.
 */
#include "selfcheck/fixture_script.h"

#include "core/json.h"
#include "selfcheck/runtime_report.h"

namespace quorvil::selfcheck {
namespace {

// The runtime root is the folder two levels above the resolved interpreter (for Debian's
// Python, /usr). Debian has no python-pptx: the slide deck is written part by part.
constexpr std::string_view kScript = R"PY("""Fixed synthetic documents for the copied-app check; never accept input files."""
import json
import pathlib
import sys
import zipfile

SENTINEL = "QUORVILRUNTIMEDOCSENTINEL27"
root = pathlib.Path(sys.argv[1]).resolve(strict=True)
converter = pathlib.Path(sys.argv[2]).resolve(strict=True)
runtime = pathlib.Path(sys.executable).resolve(strict=True).parents[1]


def inside(path, base):
    resolved = pathlib.Path(path).resolve()
    return resolved == base or base in resolved.parents


def runtime_module(module):
    return inside(module.__file__, runtime) and not inside(module.__file__, runtime / "local")


assert sys.prefix == sys.base_prefix, "virtual environment"
assert inside(sys.prefix, runtime), sys.prefix
for entry in sys.path:
    assert inside(entry, runtime), entry
sys.path.insert(0, str(converter))
import markitdown
import docx
import openpyxl
import reportlab
import PIL
import pypdf
from reportlab.pdfgen import canvas

assert inside(markitdown.__file__, converter), markitdown.__file__
for module in (docx, openpyxl, reportlab, PIL, pypdf):
    assert runtime_module(module), module.__file__

fixtures = root / "fixtures"
fixtures.mkdir()
(fixtures / "owned.txt").write_text(SENTINEL + "\n", encoding="utf-8")
(fixtures / "owned.md").write_text(SENTINEL + "\n", encoding="utf-8")
(fixtures / "owned.html").write_text("<html><body><p>" + SENTINEL + "</p></body></html>", encoding="utf-8")
document = docx.Document()
document.add_paragraph(SENTINEL)
document.save(str(fixtures / "owned.docx"))
workbook = openpyxl.Workbook()
workbook.active["A1"] = SENTINEL
workbook.save(str(fixtures / "owned.xlsx"))

P = "http://schemas.openxmlformats.org/presentationml/2006/main"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
REL = "http://schemas.openxmlformats.org/package/2006/relationships"
SLIDE = "application/vnd.openxmlformats-officedocument.presentationml.slide+xml"
DECK = "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"
parts = {
    "[Content_Types].xml":
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        f'<Override PartName="/ppt/presentation.xml" ContentType="{DECK}"/>'
        f'<Override PartName="/ppt/slides/slide1.xml" ContentType="{SLIDE}"/></Types>',
    "_rels/.rels":
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="{REL}">'
        f'<Relationship Id="rId1" Type="{R}/officeDocument" Target="ppt/presentation.xml"/></Relationships>',
    "ppt/presentation.xml":
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:presentation xmlns:p="{P}" xmlns:r="{R}">'
        '<p:sldIdLst><p:sldId id="256" r:id="rId1"/></p:sldIdLst>'
        '<p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>',
    "ppt/_rels/presentation.xml.rels":
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="{REL}">'
        f'<Relationship Id="rId1" Type="{R}/slide" Target="slides/slide1.xml"/></Relationships>',
    "ppt/slides/slide1.xml":
        f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sld xmlns:a="{A}" xmlns:p="{P}" xmlns:r="{R}">'
        '<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
        '<p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id="2" name="TextBox 1"/><p:cNvSpPr txBox="1"/><p:nvPr/>'
        '</p:nvSpPr><p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="5000000" cy="1000000"/></a:xfrm>'
        '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>'
        f'<a:p><a:r><a:t>{SENTINEL}</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>',
}
with zipfile.ZipFile(fixtures / "owned.pptx", "x", zipfile.ZIP_DEFLATED) as deck:
    for name, text in parts.items():
        deck.writestr(name, text)
pdf = canvas.Canvas(str(fixtures / "owned.pdf"))
pdf.drawString(72, 720, SENTINEL)
pdf.save()

with open(root / "fixture-runtime.json", "x", encoding="utf-8") as summary:
    json.dump({"contained": True, "formats": 7}, summary)
)PY";

// The raw literal cannot refer to the C++ constant, so the script spells the sentinel out itself.
// This stops the build when kDocumentSentinel changes and the script does not; otherwise the
// documents would hold a text that no longer matches the constant.
static_assert(kScript.find(kDocumentSentinel) != std::string_view::npos);

}  // namespace

// The order inside the script matters. The search path is asserted before the converter folder is
// put at its front, since a converter outside the runtime would fail that test. The five document
// modules are checked after the insertion and must still come from the runtime, but not from its
// `local` folder: with /usr as the runtime, a module under /usr/lib passes and one under
// /usr/local does not. Python drops assert statements under -O, so the command must not carry that
// flag. The root must be fresh, because an existing fixtures folder or summary file makes the
// script fail.
std::string_view fixture_script_text() { return kScript; }

// Text that is not JSON, or whose top level is not an object, gives false just like a wrong value,
// so the caller sees no difference between a damaged summary and a negative one. Further members
// in the object are ignored.
bool is_contained_fixture_summary(std::string_view text) {
  auto json = core::parse_json(text);
  if (!json || !json->is_object()) return false;
  const auto contained = json->find("contained");
  const auto formats = json->find("formats");
  // The order of the tests counts: the iterator is compared with end before it is used, and the
  // type is tested before get, which throws when asked for a bool from another type. The number
  // must be stored as an integer, so 7 passes while 7.0 and the string "7" do not. The script
  // writes 7 as a fixed number and does not count its files, so another document format means
  // changing both places.
  return contained != json->end() && contained->is_boolean() && contained->get<bool>() && formats != json->end() &&
         formats->is_number_integer() && formats->get<std::int64_t>() == 7;
}

}  // namespace quorvil::selfcheck
