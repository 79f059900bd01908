/*
 * Reads an edit plan out of a text answer and carries it out on files. Parsing is strict about
 * types and gives no plan at all when one part is malformed; whether an operation is known and has
 * its texts is checked only when it is applied. Each target is then resolved to its real path,
 * checked against the permitted places, edited in memory, backed up and written, before the next
 * target is looked at. When a write fails, the backups made so far are used to put the files back.
 */
#include "todos/edit_plan.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/json_strict.h"
#include "core/text.h"
#include "storage/file_replace.h"
#include "todos/file_backup.h"

namespace quorvil::todos {
namespace {

namespace fs = std::filesystem;

// `InvalidInput` is for a plan that cannot be accepted, `Io` for a failure around the files,
// including text that is not UTF-8.
std::unexpected<SkillError> invalid(std::string text) {
  return std::unexpected(SkillError{SkillErrorKind::InvalidInput, std::move(text)});
}
std::unexpected<SkillError> io(std::string text) { return std::unexpected(SkillError{SkillErrorKind::Io, std::move(text)}); }

// An optional key: absent and null give none; another type than `string` refuses the plan.
bool read_optional_string(const core::Json& object, const char* key, std::optional<std::string>& out) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  out = found->get<std::string>();
  return true;
}

// For keys whose value is not kept but whose wrong type still refuses the plan.
bool optional_has_type(const core::Json& object, const char* key, bool (core::Json::*is_type)() const noexcept) {
  auto found = object.find(key);
  return found == object.end() || found->is_null() || ((*found).*is_type)();
}

std::optional<EditOperation> read_operation(const core::Json& json) {
  // `contains` has to come first: `[]` on a const JSON object requires the key to exist.
  if (!json.is_object() || !json.contains("op") || !json["op"].is_string()) return std::nullopt;
  EditOperation operation{json["op"].get<std::string>(), std::nullopt, std::nullopt};
  std::optional<std::string> unused;
  if (!read_optional_string(json, "from", operation.from) || !read_optional_string(json, "to", operation.to) ||
      !read_optional_string(json, "location", unused) || !read_optional_string(json, "rationale", unused)) {
    return std::nullopt;
  }
  if (!optional_has_type(json, "verify", &core::Json::is_array)) return std::nullopt;
  // A null `verify` passed the check above, so the array test is needed again before the loop.
  if (json.contains("verify") && json["verify"].is_array()) {
    for (const auto& line : json["verify"]) {
      if (!line.is_string()) return std::nullopt;
    }
  }
  return operation;
}

// Keys not named here are ignored. An empty `targets` array is a valid plan at this stage;
// `apply_edit_plan` refuses it.
std::optional<EditPlanPayload> read_plan(std::string_view text) {
  auto json = core::parse_json_unique_keys(text);
  if (!json || !json->is_object() || !json->contains("targets") || !(*json)["targets"].is_array()) return std::nullopt;
  std::optional<std::string> unused;
  if (!read_optional_string(*json, "rollback", unused) || !read_optional_string(*json, "riskLevel", unused)) {
    return std::nullopt;
  }
  EditPlanPayload plan;
  for (const auto& target : (*json)["targets"]) {
    if (!target.is_object() || !target.contains("file") || !target["file"].is_string() ||
        !target.contains("operations") || !target["operations"].is_array()) {
      return std::nullopt;
    }
    EditTarget read{target["file"].get<std::string>(), {}};
    for (const auto& operation : target["operations"]) {
      auto parsed = read_operation(operation);
      if (!parsed) return std::nullopt;
      read.operations.push_back(std::move(*parsed));
    }
    plan.targets.push_back(std::move(read));
  }
  return plan;
}

// Every occurrence of `from` in `text` replaced by `to`, in place: only the bytes after the
// first occurrence move, each once. False when `from` does not occur.
bool replace_every(std::string& text, std::string_view from, std::string_view to) {
  // Matches do not overlap: "aa" is found once in "aaa". `from` must not be empty, or the search
  // would find the same place forever; `apply_operations` checks that.
  std::vector<std::size_t> found;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + from.size())) {
    found.push_back(at);
  }
  if (found.empty()) return false;
  const std::size_t old_size = text.size();
  // The end of the unchanged stretch after match k: the start of the next match, or the end of the
  // old text.
  auto segment_end = [&](std::size_t k) { return k + 1 < found.size() ? found[k + 1] : old_size; };
  // Front to back works when the text does not grow, as the write position never passes bytes
  // still to be read. "abcabc" with "bc" to "x" has matches at 1 and 4, is written as "axax", and
  // is cut to 4 bytes.
  if (to.size() <= from.size()) {
    std::size_t write = found.front();
    for (std::size_t k = 0; k < found.size(); ++k) {
      std::memcpy(text.data() + write, to.data(), to.size());
      write += to.size();
      const std::size_t begin = found[k] + from.size();
      const std::size_t length = segment_end(k) - begin;
      // `memmove`, because the stretch may overlap the place it moves to.
      std::memmove(text.data() + write, text.data() + begin, length);
      write += length;
    }
    text.resize(write);
    return true;
  }
  // Growing text is filled from the back, or a longer `to` would overwrite bytes not yet moved.
  // "abab" with "b" to "xyz" grows from 4 to 8 bytes: "xyz" lands at 5, "a" at 4, "xyz" at 1,
  // giving "axyzaxyz".
  text.resize(old_size + (to.size() - from.size()) * found.size());
  std::size_t write = text.size();
  for (std::size_t k = found.size(); k-- > 0;) {
    const std::size_t begin = found[k] + from.size();
    const std::size_t length = segment_end(k) - begin;
    write -= length;
    std::memmove(text.data() + write, text.data() + begin, length);
    write -= to.size();
    std::memcpy(text.data() + write, to.data(), to.size());
  }
  return true;
}

// Each operation works on the result of the one before, so a replacement also hits text appended
// earlier. An empty `to` is refused, which means `replace_text` cannot delete text. Without
// operations the text comes back unchanged.
std::expected<std::string, SkillError> apply_operations(std::string text, const std::vector<EditOperation>& operations) {
  for (const EditOperation& operation : operations) {
    const bool has_to = operation.to && !operation.to->empty();
    if (operation.op == "replace_text") {
      if (!has_to || !operation.from || operation.from->empty()) return invalid("replace_text requires non-empty from/to");
      if (!replace_every(text, *operation.from, *operation.to)) {
        return invalid("replace_text did not find pattern: " + *operation.from);
      }
    } else if (operation.op == "append_text" || operation.op == "prepend_text") {
      if (!has_to) return invalid(operation.op + " requires non-empty to");
      if (operation.op == "append_text") {
        text.append(*operation.to);
      } else {
        text.insert(0, *operation.to);
      }
    } else {
      return invalid("unsupported edit operation: " + operation.op);
    }
  }
  return text;
}

// Compares whole path components, so "/work2/a" is not under "/work" as a plain prefix test would
// have it. The folder itself counts as under it. Both paths should be free of "..", which is not
// resolved here.
bool lies_under(const fs::path& path, const fs::path& folder) {
  auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end();
}

// The whole file in one read, or the system's text of the failure.
core::Result<std::string> read_whole(const fs::path& path) {
  // Opened at the end so that `tellg` gives the size for the buffer.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return core::fail(std::error_code(errno, std::generic_category()).message());
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    return core::fail(std::error_code(errno, std::generic_category()).message());
  }
  return bytes;
}

core::Result<std::string> read_utf8(const fs::path& path) {
  auto bytes = read_whole(path);
  if (bytes && !core::is_valid_utf8(*bytes)) return core::fail("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace

// Drops the first line with its language tag, and the last line if it is a fence: "```json", "{}",
// "```" gives "{}". A missing closing fence is accepted. A newline after the closing fence would
// make an empty last line and leave the fence in, so `parse_edit_plan` trims first.
std::string unfenced_answer(std::string_view text) {
  if (!text.starts_with("```")) return std::string(text);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  lines.erase(lines.begin());
  if (!lines.empty() && core::trim(lines.back()).starts_with("```")) lines.pop_back();
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

core::Status replace_keeping_mode(const fs::path& path, std::string_view text) {
  // The mode has to be read before the write, which may put a new file in the old one's place. The
  // mask keeps the permission bits together with set-user-ID, set-group-ID and sticky. If the file
  // could not be examined, the mode is left as the write made it.
  struct stat before {};
  const bool known = ::stat(path.c_str(), &before) == 0;
  auto written = storage::write_file_durable(path, text);
  if (!written) return core::fail(written.error().detail());
  // A failure here is reported although the new text is already in place.
  if (known && ::chmod(path.c_str(), before.st_mode & 07777) != 0) {
    return core::fail(std::error_code(errno, std::generic_category()).message());
  }
  return core::ok();
}

// Does what it can: a backup that is missing or unreadable is skipped and a failed write is
// ignored, so the other files still get their turn. Bytes are copied back without a UTF-8 check.
void restore_from_backups(const std::vector<BackedUpFile>& files) {
  for (const BackedUpFile& pair : files) {
    std::error_code ec;
    if (!fs::exists(pair.backup, ec)) continue;
    if (auto bytes = read_whole(pair.backup)) (void)replace_keeping_mode(pair.file, *bytes);
  }
}

std::optional<EditPlanPayload> parse_edit_plan(std::string_view answer) {
  const std::string_view trimmed = core::trim(answer);
  if (trimmed.empty()) return std::nullopt;
  const std::string text = unfenced_answer(trimmed);
  if (auto plan = read_plan(text)) return plan;
  // Second try, for a plan with prose around it: in `Here: {"targets":[]} ok` the braces are at 6
  // and 19, so the 14 characters between and including them are parsed. A slice that turns out to
  // be an array is refused by `read_plan`.
  const std::size_t open = text.find_first_of("{[");
  const std::size_t close = text.find_last_of("}]");
  if (open == std::string::npos || close == std::string::npos || close <= open) return std::nullopt;
  return read_plan(std::string_view(text).substr(open, close - open + 1));
}

std::expected<std::vector<std::string>, SkillError> apply_edit_plan(const std::vector<EditTarget>& targets,
                                                                    const std::vector<std::string>& allowed_files) {
  if (targets.empty()) return invalid("edit plan has no targets");
  std::vector<fs::path> allowed;
  for (const std::string& file : allowed_files) {
    std::error_code ec;
    // Links are resolved on this side as well, so that both sides compare as real paths. An
    // allowed file that does not resolve is left out.
    fs::path canonical = fs::canonical(file, ec);
    if (!ec) allowed.push_back(std::move(canonical));
  }
  std::error_code ec;
  const fs::path workspace = fs::current_path(ec);
  if (ec) return io("cwd error: " + ec.message());

  std::vector<std::string> written_list;
  std::vector<BackedUpFile> written;
  for (const EditTarget& target : targets) {
    fs::path path(target.file);
    if (!target.file.starts_with('/')) {
      fs::path cwd = fs::current_path(ec);
      if (ec) return io("cwd error: " + ec.message());
      path = cwd / path;
    }
    // Resolving needs an existing file, so a plan cannot create one. A link inside the workspace
    // is judged by where it leads.
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) return io("path error: " + ec.message());
    // Tests the list as given, not the resolved one: if none of the allowed files resolves, every
    // target is refused instead of the whole workspace being opened.
    if (allowed_files.empty()) {
      if (!lies_under(canonical, workspace)) return invalid("target must be under workspace: " + target.file);
    } else if (std::find(allowed.begin(), allowed.end(), canonical) == allowed.end()) {
      return invalid("target not in allowed files: " + target.file);
    }
    auto text = read_utf8(canonical);
    if (!text) return io("read error: " + text.error().message);
    // Done before the backup, so an operation that is refused leaves this file unwritten and
    // without a new backup.
    auto changed = apply_operations(std::move(*text), target.operations);
    if (!changed) return std::unexpected(changed.error());
    auto backup = create_backup(canonical);
    if (!backup) return io("backup error: " + backup.error().debug_form());
    // Noted before the write, so a file whose own write or mode change failed is put back too.
    written.push_back({canonical, *backup});
    if (auto replaced = replace_keeping_mode(canonical, *changed); !replaced) {
      restore_from_backups(written);
      return io("write error: " + replaced.error().message);
    }
    // The caller gets the resolved path, which can differ from the plan's spelling, made valid
    // UTF-8.
    written_list.push_back(core::sanitize_utf8(canonical.string()));
  }
  return written_list;
}

}  // namespace quorvil::todos
