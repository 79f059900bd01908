/*
 * Keeps the parsed form of a meeting's attached files as one JSON record each in the session's
 * parsed_context folder. Saving writes a record for each file given and then removes the other
 * .json files, so the folder mirrors the last list saved. Building the prompt context parses the
 * given paths afresh and turns to the stored records only for paths that gave no result, matching
 * them by source path.
 */
#include "workstream/parsed_context_store.h"

#include <fmt/format.h>

#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>

#include "core/json.h"
#include "core/json_read.h"
#include "core/json_write.h"
#include "core/record.h"
#include "storage/file_replace.h"

namespace quorvil::workstream {

namespace fs = std::filesystem;

namespace {

// The on-disk form of a page, kept apart from the type used in memory. A new field must also be
// added to the field list and to the copies in both directions.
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

// The braces follow the member order of the stored record, with empty pages that are filled below.
StoredParsedFile stored_record(const ParsedFile& file) {
  StoredParsedFile stored{file.source_path, file.file_name, file.extension, {}, file.quality, file.error,
                          file.raw_markdown};
  for (const auto& page : file.pages) stored.pages.push_back({page.page, page.title, page.content});
  return stored;
}

// The session id becomes part of the path unchecked here, so the caller must have checked it.
fs::path parsed_context_dir(const storage::StorageRoot& root, std::string_view session_id) {
  return storage::session_data_dir(root, session_id) / "parsed_context";
}

// "<file name>.json", with "-2", "-3", ... before ".json" for a later file of the same name.
std::string record_name(const ParsedFile& file, std::set<std::string>& taken) {
  // A name that is not a single path component cannot be used as a file name; such files share the
  // base "unknown" and are told apart by number.
  const std::string base = storage::is_plain_path_component(file.file_name) ? file.file_name : "unknown";
  std::string name = base + ".json";
  // The insert both tests and reserves the name. Three files called a.pdf give a.pdf.json,
  // a.pdf-2.json and a.pdf-3.json.
  for (int n = 2; !taken.insert(name).second; ++n) name = fmt::format("{}-{}.json", base, n);
  return name;
}

// A record that cannot be read, parsed or matched to the stored form gives none, so one bad file
// does not spoil the rest.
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
  file.extension = std::move(stored->extension);
  file.quality = stored->quality;
  file.error = std::move(stored->error);
  file.raw_markdown = std::move(stored->raw_markdown);
  for (auto& page : stored->pages) file.pages.push_back({page.page, std::move(page.title), std::move(page.content)});
  return file;
}

}  // namespace

std::vector<ParsedFile> read_parsed_context_files(const storage::StorageRoot& root, std::string_view session_id) {
  std::vector<ParsedFile> files;
  if (!storage::is_plain_path_component(session_id)) return files;
  std::error_code ec;
  // The error code form does not throw: a missing folder sets the code and the loop is skipped,
  // giving an empty list. The order of the files is whatever the directory yields.
  std::filesystem::directory_iterator it(storage::session_data_dir(root, session_id) / "parsed_context", ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const auto& path = it->path();
    if (path.extension() != ".json") continue;
    if (auto file = read_parsed_file(path)) files.push_back(std::move(*file));
  }
  return files;
}

core::Status cache_parsed_context(const storage::StorageRoot& root, std::string_view session_id,
                                  const std::vector<ParsedFile>& files) {
  if (!storage::is_plain_path_component(session_id)) return core::fail(std::string(storage::kInvalidSessionId));
  const fs::path folder = parsed_context_dir(root, session_id);
  std::error_code ec;
  // With nothing to save and no folder, none is created. If the folder exists, the code goes on,
  // so that an empty list clears the old records.
  if (files.empty() && !fs::exists(folder, ec)) return core::ok();
  fs::create_directories(folder, ec);
  if (ec) return core::fail(fmt::format("create {}: {}", folder.string(), ec.message()));
  // Filled by the naming helper and used again below to tell current records from stale ones, so
  // it must hold the names of this save only.
  std::set<std::string> written;
  for (const auto& file : files) {
    const fs::path target = folder / record_name(file, written);
    // Writing comes before removal, so a failed write returns while stale records are still there.
    if (auto saved = storage::write_file_atomic(target, core::to_json_value(stored_record(file)).dump(2)); !saved) {
      return core::fail(fmt::format("write {}: {}", target.string(), saved.error().message()));
    }
  }
  // The records of files no longer attached would still reach the meeting's prompts.
  std::vector<fs::path> stale;
  // Paths are gathered first and removed after the loop, since removing entries while iterating
  // may or may not show up in the iteration.
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const auto& path = it->path();
    if (path.extension() == ".json" && !written.contains(path.filename().string())) stale.push_back(path);
  }
  // Covers both opening the folder and stepping through it; a partial listing removes nothing.
  if (ec) return core::fail(fmt::format("list {}: {}", folder.string(), ec.message()));
  for (const auto& path : stale) {
    // The result is tested the other way round from the write above: here a value means an error.
    if (auto removed = storage::remove_file_if_present(path)) {
      return core::fail(fmt::format("remove {}: {}", path.string(), removed.message()));
    }
  }
  return core::ok();
}

// Freshly parsed files come first and cached ones after them, so the result need not follow the
// order of the paths.
std::vector<ParsedFile> meeting_prompt_context_files(const storage::StorageRoot& root, std::string_view session_id,
                                                     const std::vector<std::string>& paths) {
  auto files = parse_context_files(paths);
  std::unordered_map<std::string, ParsedFile> cached;
  for (auto& file : read_parsed_context_files(root, session_id)) {
    auto source = file.source_path;
    // If two records name the same source, the first one read stays. The path is copied out
    // beforehand because the file it belongs to is moved in the same call.
    cached.try_emplace(std::move(source), std::move(file));
  }
  const auto rest = unparsed_context_paths(paths, files);
  for (const auto& path : rest) {
    // The match is on the exact path text; a path with no record is left out without an error.
    auto found = cached.find(path);
    if (found == cached.end()) continue;
    files.push_back(std::move(found->second));
    // The record's content has just been moved out, so erasing it keeps a repeated path from
    // adding an emptied file.
    cached.erase(found);
  }
  return files;
}

}  // namespace quorvil::workstream
