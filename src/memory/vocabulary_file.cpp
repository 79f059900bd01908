/*
 * Turns the text of a vocabulary file into entries and edits that text line by line. The reader
 * and both editors share split_lines and CommentTracker, so a bullet inside a comment is an entry
 * to none of them. parse_vocabulary refuses a file it does not fully understand, while the editors
 * carry unknown lines along. They take a text and return a new one; replace_memory_file is the
 * step that puts bytes on disk.
 */
#include "memory/vocabulary_file.h"

#include <algorithm>
#include <set>

#include "core/code_points.h"
#include "core/sha256.h"
#include "core/text.h"
#include "storage/account_scope.h"
#include "storage/file_replace.h"
#include "storage/storage_root.h"

namespace quorvil::memory {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct Lines {
  std::string bom;
  std::vector<std::string> lines;
  // One CRLF in the text sets this for the whole file, and join_lines then ends every line that
  // way: "a\r\nb\n" comes back as "a\r\nb\r\n".
  bool crlf = false;
};

std::string_view skip_bom(std::string_view text, std::string* kept = nullptr) {
  while (text.starts_with(kBom)) {
    if (kept) kept->append(kBom);
    text.remove_prefix(kBom.size());
  }
  return text;
}

// A final line feed ends the last line and opens no empty one, so "a\nb" and "a\nb\n" both give
// two lines. After join_lines both end in a line break.
Lines split_lines(std::string_view text) {
  Lines out;
  text = skip_bom(text, &out.bom);
  out.crlf = text.find("\r\n") != std::string_view::npos;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < text.size()) out.lines.emplace_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.lines.emplace_back(line);
    start = end + 1;
  }
  return out;
}

std::string join_lines(const Lines& lines) {
  const std::string_view ending = lines.crlf ? "\r\n" : "\n";
  std::string out = lines.bom;
  for (const auto& line : lines.lines) {
    out += line;
    out += ending;
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool contains(std::string_view line, std::string_view what) { return line.find(what) != std::string_view::npos; }

// Tracks the comments of a text line by line, as the reader sees them: true for a line that
// lies in a comment (opens, continues or closes one).
class CommentTracker {
 public:
  // Feed it each line once and in order, since the answer for a line depends on those before it.
  // Text after a closing mark on the same line still counts as comment, and an opening mark in the
  // middle of a line opens nothing.
  bool in_comment(std::string_view trimmed) {
    if (m_open) {
      if (contains(trimmed, "-->")) m_open = false;
      return true;
    }
    if (trimmed.size() >= 4 && trimmed.starts_with("<!--")) {
      m_open = !contains(trimmed, "-->");
      return true;
    }
    return false;
  }
  bool open() const { return m_open; }

 private:
  bool m_open = false;
};

enum class SectionLine { None, Names, Terms, OtherHeading, Closes };

// Expects a trimmed line. A third-level heading such as "### Names" is None, because the blank
// must follow the second #; parse_vocabulary then refuses it inside a section and passes over it
// outside one.
SectionLine section_line(std::string_view trimmed) {
  if (trimmed.starts_with("# ")) return SectionLine::Closes;
  if (!trimmed.starts_with("## ")) return SectionLine::None;
  const std::string_view word = trimmed.substr(3);
  if (ascii_iequals(word, "names")) return SectionLine::Names;
  if (ascii_iequals(word, "terms")) return SectionLine::Terms;
  return SectionLine::OtherHeading;
}

bool is_heading_line(std::string_view trimmed) { return trimmed.starts_with("# ") || trimmed.starts_with("## "); }

}  // namespace

const std::string_view kVocabularyTemplate =
    "# Vocabulary memory\n"
    "\n"
    "<!-- Keep one short name or term per bullet under Names or Terms.\n"
    "Use canonical spellings, not instructions, transcripts or replacement rules.\n"
    "Quorvil automatically adds up to 10 entries per meeting and 100 entries total. You may edit this file.\n"
    "Only a bounded, relevant selection is supplied to each request. -->\n"
    "\n"
    "## Names\n"
    "\n"
    "## Terms\n";

std::filesystem::path memory_dir(std::optional<std::int64_t> user_id) {
  return storage::user_data_dir() / storage::account_scope_for_user(user_id.value_or(0)) / "memory" / "default";
}

// The blank is added before a word, not after it, so white space at either end leaves no trace: "
// Ada \t Lovelace " becomes "Ada Lovelace". Case is kept, so "ada" and "Ada" are different keys.
std::string entry_key(std::string_view text) {
  const std::u32string points = core::utf8_to_code_points(text);
  std::string out;
  std::u32string word;
  const auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += core::code_points_to_utf8(word);
    word.clear();
  };
  for (char32_t c : points) {
    if (core::is_unicode_whitespace(c)) {
      flush();
    } else {
      word += c;
    }
  }
  flush();
  return out;
}

bool is_valid_memory_term(std::string_view key) {
  if (key.empty() || !core::is_valid_utf8(key)) return false;
  const std::u32string points = core::utf8_to_code_points(key);
  // Counts code points, not bytes; 120 still passes.
  if (points.size() > 120) return false;
  for (char32_t c : points) {
    // Control characters, tab and line feed among them, are refused here, so a valid term fits on
    // one bullet line.
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
    if (std::u32string_view(U"<>[]{}\\`|").find(c) != std::u32string_view::npos) return false;
  }
  if (contains(key, " -> ") || contains(key, " \xE2\x86\x92 ")) return false;
  const std::string words = entry_key(key);
  // Eleven blanks in the key mean twelve words, the most allowed.
  return !words.empty() && std::count(words.begin(), words.end(), ' ') < 12;
}

std::string vocabulary_revision(const std::optional<std::string>& text) {
  // The leading byte keeps a missing file apart from an empty one, which hashes 0x01 alone. The
  // explicit length is needed because a view built from the literal would stop at its zero byte
  // and be empty.
  return text ? core::sha256_hex(std::string("\x01") + *text) : core::sha256_hex(std::string_view("\x00", 1));
}

MemoryResult<std::optional<std::string>> read_vocabulary_file(const std::filesystem::path& folder, MemoryFiles& files) {
  auto text = files.read(folder / kVocabularyFileName, kVocabularyFileLimit);
  if (text && *text && !core::is_valid_utf8(**text)) return std::unexpected(MemoryIssue::Malformed);
  return text;
}

MemoryResult<std::vector<MemoryEntry>> parse_vocabulary(std::string_view text) {
  const auto malformed = std::unexpected(MemoryIssue::Malformed);
  if (!core::is_valid_utf8(text)) return malformed;
  const Lines lines = split_lines(text);
  CommentTracker comments;
  bool in_section = false;
  MemoryEntryKind section = MemoryEntryKind::Name;
  std::vector<MemoryEntry> entries;
  std::set<std::string> seen;
  for (const auto& raw : lines.lines) {
    const std::string line = core::trim_unicode_whitespace(raw);
    if (comments.in_comment(line) || line.empty()) continue;
    if (line.starts_with("```")) return malformed;
    switch (section_line(line)) {
      case SectionLine::Closes: in_section = false; continue;
      case SectionLine::Names:
        in_section = true;
        section = MemoryEntryKind::Name;
        continue;
      case SectionLine::Terms:
        in_section = true;
        section = MemoryEntryKind::Term;
        continue;
      case SectionLine::OtherHeading: return malformed;
      case SectionLine::None: break;
    }
    if (line.starts_with("- ")) {
      if (!in_section) return malformed;
      std::string key = entry_key(std::string_view(line).substr(2));
      if (!is_valid_memory_term(key)) return malformed;
      // insert copies the key, which leaves it whole for the move. The first bullet of a key wins,
      // across sections too: under Names and then again under Terms it stays a Name.
      if (seen.insert(key).second) entries.push_back({std::move(key), section, MemorySource::Manual, std::nullopt});
      continue;
    }
    if (in_section) return malformed;
  }
  // An unclosed comment would have hidden every line after it, so the file is refused rather than
  // read short.
  if (comments.open()) return malformed;
  return entries;
}

// Each term is written as it stands, with no check for validity or for a bullet already there;
// parse_vocabulary accepts the result only if the terms are valid keys. The Terms pass scans the
// lines again, with the Names bullets already in them.
std::string insert_entry_bullets(std::string_view text, const std::vector<MemoryEntry>& entries) {
  Lines lines = split_lines(text);
  for (const auto kind : {MemoryEntryKind::Name, MemoryEntryKind::Term}) {
    std::vector<std::string> bullets;
    for (const auto& entry : entries)
      if (entry.kind == kind) bullets.push_back("- " + entry.term);
    if (bullets.empty()) continue;
    const std::string_view heading = kind == MemoryEntryKind::Name ? "## Names" : "## Terms";
    // The new bullets join the section's list after its last bullet, so a blank line before the
    // next heading stays where it is; a section without bullets takes them before that heading.
    CommentTracker comments;
    std::optional<std::size_t> at;
    std::optional<std::size_t> after_last_bullet;
    bool found = false;
    for (std::size_t i = 0; i < lines.lines.size() && !at; ++i) {
      const std::string line = core::trim_unicode_whitespace(lines.lines[i]);
      if (comments.in_comment(line)) continue;
      if (!found) {
        found = ascii_iequals(line, heading);
      } else if (is_heading_line(line)) {
        at = i;
      } else if (line.starts_with("- ")) {
        after_last_bullet = i + 1;
      }
    }
    if (!found) {
      lines.lines.emplace_back();
      lines.lines.emplace_back(heading);
      at = lines.lines.size();
    }
    // In the template a first name has no bullet to follow, so it goes in at index 9, where "##
    // Terms" stood; a later one follows it. A last section without bullets has neither position
    // and takes them at the end of the text.
    const std::size_t point = after_last_bullet.value_or(at.value_or(lines.lines.size()));
    lines.lines.insert(lines.lines.begin() + static_cast<std::ptrdiff_t>(point), bullets.begin(), bullets.end());
  }
  return join_lines(lines);
}

// key must already be in entry_key form, while the bullets are normalised for the comparison, so
// "-  Ada   Lovelace" matches "Ada Lovelace". Both sections are searched, and the replacement is
// written unchecked.
std::string rewrite_entry_bullets(std::string_view text, std::string_view key,
                                  const std::optional<std::string>& replacement) {
  Lines lines = split_lines(text);
  CommentTracker comments;
  bool in_section = false;
  bool replaced = false;
  std::vector<std::string> kept;
  for (auto& raw : lines.lines) {
    const std::string line = core::trim_unicode_whitespace(raw);
    if (!comments.in_comment(line)) {
      const SectionLine kind = section_line(line);
      if (kind == SectionLine::Names || kind == SectionLine::Terms) {
        in_section = true;
      } else if (kind != SectionLine::None) {
        in_section = false;
      } else if (in_section && line.starts_with("- ") && entry_key(std::string_view(line).substr(2)) == key) {
        if (replacement && !replaced) {
          kept.push_back("- " + *replacement);
          replaced = true;
        }
        continue;
      }
    }
    // The raw line is kept, not the trimmed one, so indentation and trailing blanks of untouched
    // lines survive.
    kept.push_back(std::move(raw));
  }
  lines.lines = std::move(kept);
  return join_lines(lines);
}

MemoryResult<void> replace_memory_file(const std::filesystem::path& path, std::string_view bytes) {
  const auto parent = path.parent_path();
  // A bare file name has no parent folder and is refused.
  if (parent.empty()) return std::unexpected(MemoryIssue::ReadFailed);
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return std::unexpected(MemoryIssue::ReadFailed);
  if (!storage::write_file_durable(path, bytes)) return std::unexpected(MemoryIssue::ReadFailed);
  return {};
}

}  // namespace quorvil::memory
