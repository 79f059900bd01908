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
  std::string meeting_code;  // the lower-case form: "zh-cn", "pt-br"
  std::string asr_code;      // ISO 639-3, what speech recognition is told: "eng", "zho"
  std::string sidecar_name;  // lower-case English name: "chinese"
  std::string name;          // English name
  SummaryHeadings headings;
};

// Twelve entries in the order en, zh-CN, es, fr, de, ko, ja, ru, pt-BR, zh-HK, it, id; the
// position is part of an entry's identity and the first entry is the fallback.
std::span<const Language> built_in_languages();

// The entry a code, meeting code, speech code, English name or alias ("zh", "pt",
// "Chinese", ...) stands for; surrounding white space is ignored, ASCII letter case too.
// The first match in table order wins ("zho" is zh-CN). None for anything else.
const Language* normalize_language_code(std::string_view text);

// Whether a line, trimmed, is that heading of any built-in language, byte for byte.
enum class SectionHeading { ExecutiveSummary, Participants, ActionItems };
bool is_section_heading(std::string_view line, SectionHeading heading);

// The language a summary is written in, told by its headings: the first entry whose meeting
// summary heading is a whole line of the text (lines trimmed), else the first whose executive
// summary heading is, else the first whose action items heading is; none without any of them.
const Language* detect_summary_language(std::string_view summary);

}  // namespace quorvil::summary
