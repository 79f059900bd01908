#include "workstream/parsed_context_store.h"

#include <optional>
#include <string>
#include <system_error>

#include "core/json.h"
#include "core/json_read.h"
#include "core/record.h"

namespace quorvil::workstream {

namespace {

struct StoredPage {
  std::uint32_t page = 0;
  std::optional<std::string> title;
  std::string content;
  static constexpr auto fields() {
    return core::record<StoredPage>("ParsedPage", core::field("page", &StoredPage::page),
                                    core::field("title", &StoredPage::title),
                                    core::field("content", &StoredPage::content));
  }
};

struct StoredParsedFile {
  std::string source_path;
  std::string file_name;
  std::string extension;
  std::vector<StoredPage> pages;
  ParsedFileQuality quality = ParsedFileQuality::FilenameOnly;
  std::optional<std::string> error;
  std::optional<std::string> raw_markdown;
  static constexpr auto fields() {
    return core::record<StoredParsedFile>(
        "ParsedFile", core::field("source_path", &StoredParsedFile::source_path),
        core::field("file_name", &StoredParsedFile::file_name), core::field("extension", &StoredParsedFile::extension),
        core::field("pages", &StoredParsedFile::pages), core::field("quality", &StoredParsedFile::quality),
        core::field("error", &StoredParsedFile::error), core::field("raw_markdown", &StoredParsedFile::raw_markdown));
  }
};

std::optional<ParsedFile> read_parsed_file(const std::filesystem::path& path) {
  auto text = core::read_text_file(path);
  if (!text) return std::nullopt;
  auto value = core::parse_json(*text);
  if (!value) return std::nullopt;
  auto stored = core::read_json<StoredParsedFile>(*value);
  if (!stored) return std::nullopt;
  ParsedFile file;
  file.source_path = std::move(stored->source_path);
  file.file_name = std::move(stored->file_name);
  file.quality = stored->quality;
  for (auto& page : stored->pages) file.pages.push_back({page.page, std::move(page.title), std::move(page.content)});
  return file;
}

}  // namespace

std::vector<ParsedFile> read_parsed_context_files(const storage::StorageRoot& root, std::string_view session_id) {
  std::vector<ParsedFile> files;
  if (!storage::is_plain_path_component(session_id)) return files;
  std::error_code ec;
  std::filesystem::directory_iterator it(storage::session_data_dir(root, session_id) / "parsed_context", ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const auto& path = it->path();
    if (path.extension() != ".json") continue;
    if (auto file = read_parsed_file(path)) files.push_back(std::move(*file));
  }
  return files;
}

}  // namespace quorvil::workstream
