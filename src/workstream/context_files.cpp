#include "workstream/context_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <unordered_set>

#include "core/file_io.h"
#include "core/text.h"

namespace quorvil::workstream {
namespace {

constexpr std::array<std::string_view, 38> kTextLikeExtensions = {
    "c",   "h",   "r",   "rs",  "ts",  "js",   "py",   "go",   "md",   "sh",   "rb",    "kt",  "tsx", "jsx",
    "cpp", "txt", "csv", "yml", "xml", "css",  "sql",  "bat",  "ps1",  "cfg",  "ini",   "env", "log", "srt",
    "tex", "php", "java", "json", "toml", "yaml", "html", "scss", "swift", "scala"};

// The length of the longest prefix of `text` no longer than `limit` that ends at a character
// boundary (a UTF-8 lead byte or the end).
std::size_t boundary_at_or_below(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

std::string context_file_name(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> context_file_extension(std::string_view path) {
  auto name = context_file_name(path);
  if (name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  return core::to_lower_ascii(std::string_view(name).substr(dot + 1));
}

bool is_text_like_extension(std::string_view extension) {
  return std::find(kTextLikeExtensions.begin(), kTextLikeExtensions.end(), extension) != kTextLikeExtensions.end();
}

std::optional<ContextFileText> read_context_file_text(const std::string& path, std::size_t limit) {
  core::UniqueFd fd = core::open_retrying(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd.get() < 0) return std::nullopt;
  struct stat status{};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // A few bytes beyond the limit tell whether the text goes on and complete the character
  // the limit falls into.
  std::string bytes(limit + 4, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  ContextFileText result;
  const std::size_t end = boundary_at_or_below(bytes, limit);
  result.cut = end < bytes.size();
  // The bytes after the cut may hold an incomplete character; only the kept text is checked.
  bytes.resize(end);
  if (!core::is_valid_utf8(bytes)) return std::nullopt;
  result.text = std::move(bytes);
  return result;
}

std::vector<ParsedFile> parse_context_files(const std::vector<std::string>& paths) {
  std::vector<ParsedFile> parsed;
  for (const auto& path : paths) {
    auto extension = context_file_extension(path);
    if (!extension || !is_text_like_extension(*extension)) continue;
    // A whole character beyond the budget keeps a longer text longer than the budget, so the
    // prompt marks it as cut.
    auto text = read_context_file_text(path, kContextBudgetBytes + 4);
    if (!text) continue;
    ParsedFile file;
    file.source_path = path;
    file.file_name = context_file_name(path);
    file.quality = ParsedFileQuality::FlatText;
    file.pages.push_back(ParsedPage{.page = 1, .title = std::nullopt, .content = std::move(text->text)});
    parsed.push_back(std::move(file));
  }
  return parsed;
}

std::vector<std::string> unparsed_context_paths(const std::vector<std::string>& paths,
                                                const std::vector<ParsedFile>& parsed) {
  std::unordered_set<std::string_view> parsed_paths;
  for (const auto& file : parsed) parsed_paths.insert(file.source_path);
  std::vector<std::string> rest;
  for (const auto& path : paths) {
    if (!parsed_paths.contains(path)) rest.push_back(path);
  }
  return rest;
}

}  // namespace quorvil::workstream
