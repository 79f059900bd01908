/*
 * Puts the body fragment between a fixed document head and tail, writes one relationship per link,
 * and zips both with three constant parts. The parts refer to each other by name and id, so the
 * strings here depend on one another: part names appear in the content types and as relationship
 * targets, and style and link ids appear in the body. Text that comes from a summary has to pass
 * through xml_escape before it enters a part, while the body is inserted as it is.
 */
#include "summary/docx_package.h"

#include <algorithm>
#include <array>

#include "core/code_points.h"
#include "core/zip_writer.h"

namespace quorvil::summary {
namespace {

// A macro rather than a constant, because adjacent string literals are joined at compile time and
// a string_view could not take part in that.
#define QV_DOCX_DECLARATION "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"

// The xml default covers parts without an override. The two overrides name parts by absolute path,
// so renaming a part in build_docx_package means changing it here too.
constexpr std::string_view kContentTypes =
    QV_DOCX_DECLARATION
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    "  <Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
    "  <Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
    "  <Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>\n"
    "  <Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>\n"
    "</Types>";

constexpr std::string_view kPackageRels =
    QV_DOCX_DECLARATION
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    "  <Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>\n"
    "</Relationships>";

// Left open on purpose: document_rels_xml appends the links and the closing tag. The styles part
// takes "rId1", which is why link ids begin at 2.
constexpr std::string_view kDocumentRelsHead =
    QV_DOCX_DECLARATION
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    "  <Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>\n";

// The size is in half-points, so "32" is 16 pt, and the outline level counts from zero, so
// "heading 1" has level "0".
#define QV_DOCX_HEADING_STYLE(id, name, level, size)                  \
  "  <w:style w:type=\"paragraph\" w:styleId=\"" id "\">\n"           \
  "    <w:name w:val=\"" name "\"/>\n"                                \
  "    <w:basedOn w:val=\"Normal\"/>\n"                               \
  "    <w:qFormat/>\n"                                                \
  "    <w:pPr><w:outlineLvl w:val=\"" level "\"/></w:pPr>\n"          \
  "    <w:rPr><w:b/><w:sz w:val=\"" size "\"/></w:rPr>\n"             \
  "  </w:style>\n"

constexpr std::string_view kStyles =
    QV_DOCX_DECLARATION
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n"
    "  <w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">\n"
    "    <w:name w:val=\"Normal\"/>\n"
    "    <w:qFormat/>\n"
    "  </w:style>\n"
    QV_DOCX_HEADING_STYLE("Heading1", "heading 1", "0", "32")
    QV_DOCX_HEADING_STYLE("Heading2", "heading 2", "1", "26")
    QV_DOCX_HEADING_STYLE("Heading3", "heading 3", "2", "24")
    "</w:styles>";

// Both prefixes must be declared here, because the body fragments use "w:" throughout and "r:id"
// on hyperlinks.
constexpr std::string_view kDocumentHead =
    QV_DOCX_DECLARATION
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">\n"
    "  <w:body>\n"
    "    ";

// WordprocessingML wants the section properties as the last child of the body, after its
// paragraphs and tables.
constexpr std::string_view kDocumentTail =
    "\n"
    "    <w:sectPr/>\n"
    "  </w:body>\n"
    "</w:document>";

#undef QV_DOCX_HEADING_STYLE
#undef QV_DOCX_DECLARATION

// Line feeds and carriage returns are dropped as well, though XML allows them, so a line break in
// the body has to be its own element and not a character in the text.
bool dropped_from_xml(char32_t c) {
  return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F) || c == 0xFFFE || c == 0xFFFF;
}

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto put = [&out](char32_t c) {
    // Each character is replaced once in a single pass, so the ampersand of an entity is not
    // escaped again: "A & <B>" becomes "A &amp; &lt;B&gt;". Quotes are covered because link
    // targets are placed inside attributes.
    switch (c) {
      case U'"': out += "&quot;"; break;
      case U'&': out += "&amp;"; break;
      case U'\'': out += "&apos;"; break;
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      default:
        if (!dropped_from_xml(c)) core::append_utf8(out, c);
    }
  };
  // ASCII text, the common case, is its own code points.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char c : text) put(static_cast<char32_t>(c));
  } else {
    for (char32_t c : core::utf8_to_code_points(text)) put(c);
  }
  return out;
}

std::string plain_paragraph_xml(std::string_view line) {
  // Without the preserve attribute a reader may drop spaces at the ends of the text.
  return "<w:p><w:r><w:t xml:space=\"preserve\">" + xml_escape(line) + "</w:t></w:r></w:p>";
}

std::string document_rels_xml(const DocxLinks& links) {
  std::string out(kDocumentRelsHead);
  for (std::size_t i = 0; i < links.size(); ++i) {
    // Two links give "rId2" and "rId3", and an address used twice gets two entries, since the
    // position sets the id. The external mode marks the target as an address and not as a part
    // inside the package.
    out += "  <Relationship Id=\"rId" + std::to_string(i + 2) +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" Target=\"" +
           xml_escape(links[i]) + "\" TargetMode=\"External\"/>\n";
  }
  out += "</Relationships>";
  return out;
}

core::Result<std::string> build_docx_package(std::string_view body, const DocxLinks& links) {
  const std::string rels = document_rels_xml(links);
  std::string document;
  document.reserve(kDocumentHead.size() + body.size() + kDocumentTail.size());
  document.append(kDocumentHead).append(body).append(kDocumentTail);
  // rels and document are named locals so that their bytes are still there while the archive is
  // written. The name "word/_rels/document.xml.rels" is how the format ties these relationships to
  // word/document.xml; under another name the hyperlink ids would lead nowhere.
  const std::array<core::ZipSource, 5> parts{{
      {"[Content_Types].xml", kContentTypes},
      {"_rels/.rels", kPackageRels},
      {"word/_rels/document.xml.rels", rels},
      {"word/styles.xml", kStyles},
      {"word/document.xml", document},
  }};
  return core::write_zip_archive(parts);
}

}  // namespace quorvil::summary
