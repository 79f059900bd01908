// A meeting's attached files as its prompts use them: files parsed into pages, the files that
// could not be parsed, and how much of their text a prompt may carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/parsed_file.h"

namespace quorvil::workstream {

// File content per prompt, shared by all pages and files of one context section.
inline constexpr std::size_t kContextBudgetBytes = 80000;

// The record of an attached document that the correction job also reads.
using ParsedPage = vocabulary::ParsedPage;
using ParsedFileQuality = vocabulary::ParseQuality;
using ParsedFile = vocabulary::ParsedFile;

// The path's last component ("a/b.txt/" gives "b.txt").
std::string context_file_name(std::string_view path);
// The lower-case text after the last "." of the file name; none without one and for "..".
std::optional<std::string> context_file_extension(std::string_view path);
// c, h, r, rs, ts, js, py, go, md, sh, rb, kt, tsx, ... swift, scala.
bool is_text_like_extension(std::string_view extension);

// The text of a regular UTF-8 file, at most `limit` bytes cut at a character boundary, and
// whether more followed. None when it is not a regular file, cannot be read or is not UTF-8.
struct ContextFileText {
  std::string text;
  bool cut = false;
};
std::optional<ContextFileText> read_context_file_text(const std::string& path, std::size_t limit);

// Each file with a text-like extension that reads as UTF-8 becomes one FlatText page (at most
// the context budget of its text, which is all a prompt can carry); other files are left out.
std::vector<ParsedFile> parse_context_files(const std::vector<std::string>& paths);

// The paths, in order, that are not the source path of any parsed file.
std::vector<std::string> unparsed_context_paths(const std::vector<std::string>& paths,
                                                const std::vector<ParsedFile>& parsed);

}  // namespace quorvil::workstream
