// How a model picks the saved screenshots a to-do execution needs: a bounded, text-only index
// of the meeting's screenshots (transcript excerpts ranked by their match with the to-dos),
// the prompt around it, and the strict reading of the model's answer against that index.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "visual/saved_screenshots.h"

namespace quorvil::visual_agent {

inline constexpr std::string_view kSelectionTemplateName = "select-execution-screenshots.md";
inline constexpr std::size_t kMaxSelectionPromptBytes = 49'152;
inline constexpr std::size_t kMaxSelectionIndexBytes = 32'768;
inline constexpr std::size_t kMaxSelectedScreenshots = 10;
inline constexpr std::string_view kSelectionTooMany = "Screenshot selection exceeds the 10-image limit; retry execution";

using TemplateValues = std::vector<std::pair<std::string, std::string>>;

// The named template of the prompts folder filled, else the built-in document filled;
// "Screenshot template unavailable: <name>" when neither can be.
core::Result<std::string> render_screenshot_template(std::string_view name, std::string_view built_in,
                                                     const TemplateValues& values);

// The character n-grams of the text's lower-cased words (3 for ASCII words, else 2), a word
// shorter than that as "token:" and the word.
std::set<std::string> task_match_terms(std::string_view text);
// 8 for every shared "token:" term, 1 for every other shared term.
std::uint64_t term_match_score(std::string_view text, const std::set<std::string>& terms);

// The selection prompt: the tasks and the index of the best-matching entries that fit the
// prompt's budget. Blocking (it may score thousands of excerpts).
core::Result<std::string> build_screenshot_selection_prompt(std::string_view tasks_text,
                                                            const std::vector<visual::SavedScreenshotEntry>& entries);

// The set of stored names the answer picks; every one must be an entry of the whole index.
core::Result<std::set<std::string>> parse_screenshot_selection(std::string_view reply,
                                                               const std::vector<visual::SavedScreenshotEntry>& entries);

}  // namespace quorvil::visual_agent
