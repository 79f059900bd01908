// One attached document of a meeting as text: its Markdown cut into pages (slides, sheets,
// sections), how structured that is, and why it could not be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"

namespace quorvil::vocabulary {

struct ParsedPage {
  std::uint32_t page = 0;  // page, slide or sheet number, from 1
  std::optional<std::string> title;
  std::string content;  // trimmed

  friend bool operator==(const ParsedPage&, const ParsedPage&) = default;
};

enum class ParseQuality { Structured, FlatText, FilenameOnly };
constexpr auto json_variants(ParseQuality) {
  return core::variants<ParseQuality>("ParseQuality", {{ParseQuality::Structured, "Structured"},
                                                       {ParseQuality::FlatText, "FlatText"},
                                                       {ParseQuality::FilenameOnly, "FilenameOnly"}});
}

struct ParsedFile {
  std::string source_path;
  std::string file_name;
  std::string extension;
  std::vector<ParsedPage> pages;
  ParseQuality quality = ParseQuality::FilenameOnly;
  std::optional<std::string> error;
  std::optional<std::string> raw_markdown;

  friend bool operator==(const ParsedFile&, const ParsedFile&) = default;
};

// Structured with more than one page and a title among them; FlatText with any non-empty
// content; FilenameOnly otherwise.
inline ParseQuality parse_quality_of(const std::vector<ParsedPage>& pages) {
  bool titled = false;
  bool text = false;
  for (const auto& page : pages) {
    titled = titled || page.title.has_value();
    text = text || !page.content.empty();
  }
  if (pages.size() > 1 && titled) return ParseQuality::Structured;
  return text ? ParseQuality::FlatText : ParseQuality::FilenameOnly;
}

}  // namespace quorvil::vocabulary
