// The words the native import documents carry and their parse is checked for: each input's
// first and late sentinel (in input order), the CJK phrases of the Word document and the notes,
// the workbook's formula label and the sections of the workbook and the slide deck. The
// generator writes them and the parser run looks for them, both from here.
#pragma once

#include <array>
#include <string_view>

namespace quorvil::selfcheck::recording {

struct NativeSentinels {
  std::string_view first;
  std::string_view late;
};

inline constexpr std::array<NativeSentinels, 5> kNativeSentinels = {{
    {"QUORVILDOCXFIRST42", "QUORVILDOCXLATE42"},
    {"QUORVILXLSXFIRST42", "QUORVILXLSXLATE42"},
    {"QUORVILPPTXFIRST42", "QUORVILPPTXLATE42"},
    {"QUORVILPDFFIRST42", "QUORVILPDFLATE42"},
    {"QUORVILTXTFIRST42", "QUORVILTXTLATE42"},
}};
inline constexpr std::string_view kNativeDocumentPhrase = "原始文档";
inline constexpr std::string_view kNativeNotesPhrase = "原始笔记";
inline constexpr std::string_view kNativeFormulaLabel = "FORMULACACHE42";
inline constexpr std::string_view kNativeSheetHeadingText = "Not a sheet";
inline constexpr std::array<std::string_view, 2> kNativeSheets = {"Revenue", "Costs"};
inline constexpr std::array<std::string_view, 2> kNativeSlides = {"Native overview", "Native closing"};

}  // namespace quorvil::selfcheck::recording
