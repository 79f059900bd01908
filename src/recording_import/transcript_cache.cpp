#include "recording_import/transcript_cache.h"

#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/publish_new_file.h"
#include "core/replace_file.h"

namespace quorvil::recording_import {
namespace {

constexpr mode_t kReplacedEntryMode = 0600;

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return {errno, std::generic_category()};
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace

std::filesystem::path transcript_cache_path(const storage::StorageRoot& root, std::string_view key) {
  return storage::scoped_sessions_root_or_unscoped(root) / kTranscriptCacheFolder / (std::string(key) + ".json");
}

std::optional<TranscriptCacheEntry> read_transcript_cache_entry(const std::filesystem::path& path) {
  auto document = core::read_json_file(path);
  if (!document || !document->is_object()) return std::nullopt;
  const auto version = document->find("version");
  const auto lines = document->find("lines");
  const auto language = document->find("language");
  const auto raw = document->find("raw_response");
  if (version == document->end() || lines == document->end() || language == document->end() ||
      raw == document->end()) {
    return std::nullopt;
  }
  if (!version->is_number_integer() || version->get<std::int64_t>() != kTranscriptCacheVersion) return std::nullopt;
  if (!language->is_string()) return std::nullopt;
  auto read_lines = storage::transcript_lines_from_json(*lines);
  if (!read_lines) return std::nullopt;
  return TranscriptCacheEntry{std::move(*read_lines), language->get<std::string>(), *raw};
}

core::Status write_transcript_cache_entry(const std::filesystem::path& path, const TranscriptCacheEntry& entry) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return core::fail(ec.message());
  core::Json document = core::Json::object();
  document["version"] = kTranscriptCacheVersion;
  document["lines"] = storage::transcript_lines_to_json(entry.lines);
  document["language"] = entry.language;
  document["raw_response"] = entry.raw_response;
  std::string text;
  try {
    text = core::to_compact_json(document);
  } catch (const std::exception& e) {
    return core::fail(e.what());
  }
  const auto published = core::publish_new_file(path, std::nullopt, [&text](int fd) { return write_all(fd, text); });
  if (!published) return core::ok();
  if (published != std::errc::file_exists) return core::fail(published.message());
  // Another import of the same file came first: its entry stays while it reads as valid.
  if (read_transcript_cache_entry(path)) return core::ok();
  return core::replace_file(path, text, kReplacedEntryMode);
}

}  // namespace quorvil::recording_import
