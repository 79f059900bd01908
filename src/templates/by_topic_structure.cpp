/*
 * Holds the English By topic document and produces three texts: the built-in structure, the
 * starting text for an interface language, and an upgraded copy of an older file. The first two go
 * through the same steps: take the fenced body, fill placeholders with no values so that the
 * markers stay, then trim. The upgrade matches old wording literally and takes the new guidance
 * out of the built-in structure, so the current wording is kept in one place.
 */
#include "templates/by_topic_structure.h"

#include <cstdio>
#include <cstdlib>

#include "core/code_points.h"
#include "templates/by_topic_translations.h"
#include "templates/prompt_templates.h"

namespace quorvil::templates {
namespace {

constexpr std::string_view kByTopicDocument = R"doc(# By topic summary structure

The structure of a summary organised by topic; the two marker lines are filled by the app.

```text
<!-- Edit the structure and the guidance in (parentheses) freely. Keep each marker on its own line: move a marker to change where its section appears, or delete it to hide the section. Participants are filled in when automatic speaker names are enabled and the transcript has known names. -->

# Meeting Summary

{{participants}}

(Immediately after the Participants marker, or right after the title when the marker is absent, write one standalone paragraph: a bold inline label meaning "Meeting recap" in the meeting's output language, with any punctuation placed after the closing bold markers, followed by one sentence on the meeting's purpose and its main supported outcome, or its main topic when there was no outcome. Example in English: "**Meeting recap**: The team reviewed the Q3 launch plan and agreed to move the release to October." Example in Simplified Chinese: "**会议回顾**：团队审查了第三季度发布计划，并同意将发布推迟到十月。" Then give each substantive topic its own level-two heading named after the topic, ordering topics by when their substantive discussion first began and merging later returns to the same topic. Under each topic, write one concise bullet per main point, with at most one level of nested bullets for its details; keep decisions, open questions and risks under their topic. Include only supported details, label proposals accurately as proposals, and do not repeat the action items.)

{{action_items}}
```
)doc";

// The strings from here to kEarlierTopicGuidance are search keys for text in existing files.
// Changing a single character stops those files from being recognised.
constexpr std::string_view kEarliestTopicStart = "(Start directly with the first topic.";
// The leading space is part of the match, so removing the sentence leaves no double space behind.
constexpr std::string_view kEarliestParticipantsSentence =
    " The app adds the Participants section separately when available. Do not write a Participants section.";
constexpr std::string_view kEarlierTopicStart = "(Start the discussion with the first topic.";
constexpr std::string_view kEarlierTopicGuidance =
    "(Start the discussion with the first topic. Give each substantive topic its own level-two heading using the "
    "topic's actual name. Merge repeated discussion of the same topic even if it occurred at different times. Under "
    "each topic, use concise bullets for the main discussion, decisions and their rationale, unresolved questions, and "
    "material risks. Include only supported details, label proposals accurately, and avoid duplicating action items.)";

bool text_contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

void replace_first(std::string& text, std::string_view from, std::string_view to) {
  if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

// The first non-empty line that opens a parenthesis: the topic guidance.
std::string current_topic_guidance() {
  const std::string structure = builtin_by_topic_structure();
  std::size_t at = 0;
  while (at <= structure.size()) {
    std::size_t end = structure.find('\n', at);
    if (end == std::string::npos) end = structure.size();
    std::string_view line(structure.data() + at, end - at);
    // The opening HTML comment mentions (parentheses) but starts with '<', so it is passed over,
    // as are the title and the participants marker; the first match is the line beginning
    // "(Immediately after". The view points into the local structure, hence the copy.
    if (line.starts_with('(')) return std::string(line);
    at = end + 1;
  }
  std::fputs("Bundled By topic structure must contain topic guidance\n", stderr);
  std::abort();
}

}  // namespace

std::string builtin_by_topic_structure() {
  auto body = clean_prompt_template_text(kByTopicDocument);
  if (!body) {
    std::fputs("Bundled By topic structure must contain a fenced block\n", stderr);
    std::abort();
  }
  return core::trim_unicode_whitespace(fill_template_placeholders(*body, {}));
}

std::string localized_by_topic_starter(std::string_view language_code) {
  const std::string_view document = by_topic_translation(language_code);
  if (document.empty()) return builtin_by_topic_structure();
  auto body = clean_prompt_template_text(document);
  if (!body) {
    std::fputs("Bundled Topic starter must contain a fenced block\n", stderr);
    std::abort();
  }
  return core::trim_unicode_whitespace(fill_template_placeholders(*body, {}));
}

std::optional<std::string> upgrade_by_topic_structure(std::string_view original) {
  std::string text(original);
  bool changed = false;
  // The marker test keeps a second run from inserting another marker.
  if (!text_contains(text, "{{participants}}") && text_contains(text, kEarliestTopicStart) &&
      text_contains(text, kEarliestParticipantsSentence)) {
    // The inserted line breaks follow the file's own style; one CRLF anywhere in the text is
    // enough to choose CRLF.
    const std::string_view newline = text_contains(text, "\r\n") ? "\r\n" : "\n";
    replace_first(text, kEarliestTopicStart,
                  "{{participants}}" + std::string(newline) + std::string(newline) + std::string(kEarlierTopicStart));
    replace_first(text, kEarliestParticipantsSentence, "");
    changed = true;
  }
  // A separate test, not an else: the step above can turn the earliest wording into exactly this
  // text, which is then replaced in the same call. Guidance that was edited elsewhere no longer
  // matches as a whole, so it keeps its wording and gains only the marker.
  if (text_contains(text, kEarlierTopicGuidance)) {
    replace_first(text, kEarlierTopicGuidance, current_topic_guidance());
    changed = true;
  }
  if (!changed) return std::nullopt;
  return text;
}

}  // namespace quorvil::templates
