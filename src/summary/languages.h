// The built-in languages: the interface and summary languages the program knows, with the
// codes the speech services use and the localised headings of a summary. Read-only, shared
// by all threads, built on first use.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvil::summary {

// Heading texts carry their Markdown markers ("# Meeting Summary", "## Decisions").
struct SummaryHeadings {
  std::string meeting_summary;
  std::string executive_summary;
  std::string decisions;
  std::string outstanding_items;
  std::string risks_mitigation;
  std::string participants;
  std::string action_items;
  std::string unassigned;
  std::string none_bullet;
};

struct Language {
  std::string code;          // "en", "zh-CN", "pt-BR", ...
  std::string meeting_code;  // the lower-case form the speech settings use: "zh-cn", "pt-br"
  std::string asr_code;      // what the speech service is told
  std::string sidecar_name;
  std::string name;          // English name
  std::string native_name;
  SummaryHeadings headings;
};

// Twelve entries in the order en, zh-CN, es, fr, de, ko, ja, ru, pt-BR, zh-HK, it, id.
std::span<const Language> language_table();

// The entry of a code, meeting code, English name or alias ("zh", "pt", "Chinese", ...);
// surrounding white space is ignored, letter case too (ASCII). None for anything else,
// "auto" and "Arabic" included.
const Language* find_language(std::string_view text);

}  // namespace quorvil::summary
