/*
 * Renders attached files as prompt text under one byte budget, which is passed by reference
 * through the parsed files first and the other paths second, so earlier entries can use up what
 * later ones would get. Only file content is charged; headings, labels, names and ellipses are
 * not, so the section can be longer than the budget. The joined lines then go through a template,
 * and the memory block is appended uncharged.
 */
#include "workstream/context_section.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.h"
#include "workstream/prompt_template_use.h"

namespace quorvil::workstream {
namespace {

constexpr std::string_view kSectionTemplate = "workstream-parsed-context-section.md";
constexpr std::string_view kEllipsis = "\u2026";

// The content cut at a character boundary at or below the budget, "…" after a cut text; the
// budget shrinks by the bytes kept.
std::string take_within_budget(std::string_view content, std::size_t& budget) {
  std::size_t end = content.size();
  if (end > budget) {
    // With a budget of 4 and the five bytes of "abcé", byte 4 is a continuation byte, so the end
    // moves back to 3: the result is "abc…" and 1 byte of budget remains.
    end = budget;
    while (end > 0 && (static_cast<unsigned char>(content[end]) & 0xC0) == 0x80) --end;
  }
  budget -= end;
  std::string kept(content.substr(0, end));
  if (end < content.size()) kept += kEllipsis;
  return kept;
}

void append_parsed_file(std::vector<std::string>& lines, const ParsedFile& file, std::size_t& budget) {
  if (file.quality == ParsedFileQuality::FilenameOnly) {
    lines.push_back(fmt::format("- {} (could not parse)", file.file_name));
    return;
  }
  lines.push_back("\n### " + file.file_name);
  for (const auto& page : file.pages) {
    // Once the budget is spent the remaining pages vanish together with their labels, but the
    // file's heading is already in place and stays.
    if (budget == 0) break;
    auto label = page.title ? fmt::format("Page {}: {}", page.page, *page.title) : fmt::format("Page {}", page.page);
    lines.push_back(fmt::format("**{}**\n{}", label, take_within_budget(page.content, budget)));
  }
}

void append_other_file(std::vector<std::string>& lines, const std::string& path, std::size_t& budget) {
  auto name = context_file_name(path);
  auto extension = context_file_extension(path);
  if (budget > 0 && extension && is_text_like_extension(*extension)) {
    // Only as much as the budget can take is read.
    if (auto text = read_context_file_text(path, budget)) {
      // Cannot wrap below zero, because the read was limited to the budget.
      budget -= text->text.size();
      lines.push_back(fmt::format("- {} (content: {}{})", name, text->text, text->cut ? kEllipsis : ""));
      return;
    }
  }
  // Reached when the budget is spent, the extension is not text-like or the read fails, so the
  // prompt still names the file.
  lines.push_back("- " + name);
}

}  // namespace

std::string build_parsed_context_section(const std::vector<ParsedFile>& parsed,
                                         const std::vector<std::string>& other_paths, std::string_view memory_block) {
  if (parsed.empty() && other_paths.empty()) return std::string(memory_block);
  std::vector<std::string> lines = {"\nContext files (use terminology from these files):"};
  std::size_t budget = kContextBudgetBytes;
  for (const auto& file : parsed) append_parsed_file(lines, file, budget);
  for (const auto& path : other_paths) append_other_file(lines, path, budget);
  std::string joined = fmt::format("{}", fmt::join(lines, "\n"));
  auto section = render_workstream_prompt(kSectionTemplate, {{"parsed_context_lines", joined}});
  // A template that is unavailable or renders to nothing falls back to the plain lines, so the
  // files' text is not lost.
  std::string result = section && !section->empty() ? std::move(*section) : std::move(joined);
  result += memory_block;
  return result;
}

}  // namespace quorvil::workstream
