/*
 * Reads the agent's list of written files out of an answer, cuts that block from the text and
 * judges which paths may be recorded. Parsing and stripping find the block through the same
 * search, so they agree on its place, but stripping removes it even when its JSON is rejected.
 * Parsing returns paths unexamined; the caller has to apply the path checks to each entry.
 */
#include "chat/files_modified.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <system_error>

#include "core/json.h"
#include "core/json_strict.h"
#include "chat/fenced_block.h"
#include "core/text.h"

namespace quorvil::chat {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarker = "```files_modified";

// A missing key gives an empty string, while a value of another type, null included, clears `ok`
// and gives nothing. `ok` is not set back to true, so one flag can serve several calls.
std::optional<std::string> optional_text(const core::Json& object, const char* key, bool& ok) {
  auto found = object.find(key);
  if (found == object.end()) return std::string();
  if (!found->is_string()) {
    ok = false;
    return std::nullopt;
  }
  return found->get<std::string>();
}

bool lies_within(const fs::path& path, const fs::path& folder) {
  // The comparison is on path text alone, so both sides are resolved beforehand. Against /out,
  // "/out/a.txt" gives "a.txt" and lies within; "/out2/a" gives "../out2/a" and does not, nor does
  // /out itself, which gives ".".
  auto relative = path.lexically_relative(folder);
  if (relative.empty() || relative == ".") return false;
  auto first = *relative.begin();
  return first != ".." && !relative.is_absolute();
}

// Symbolic links resolved where the path exists, so that a link inside the output folder
// cannot stand for a file elsewhere.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  // The weak form also accepts a path whose last parts do not exist, resolving the part that does.
  // On an error only "." and ".." are tidied away, and links stay unresolved.
  auto canonical = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : canonical;
}

}  // namespace

std::vector<FilesModifiedEntry> parse_files_modified_block(std::string_view text) {
  auto span = find_fenced_block(text, kMarker);
  if (!span) return {};
  auto body = core::trim(text.substr(span->body, span->fence - span->body));
  auto parsed = core::parse_json_unique_keys(body);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<FilesModifiedEntry> entries;
  entries.reserve(parsed->size());
  for (const auto& element : *parsed) {
    if (!element.is_object()) return {};
    auto path = element.find("path");
    if (path == element.end() || !path->is_string()) return {};
    bool ok = true;
    auto backup = optional_text(element, "backupPath", ok);
    auto summary = optional_text(element, "summary", ok);
    // This has to come before the two dereferences below, as a failed field holds no value.
    if (!ok) return {};
    entries.push_back({path->get<std::string>(), std::move(*backup), std::move(*summary)});
  }
  return entries;
}

// Both signs are needed: "/tmp/x/word/document.xml" counts, while "/tmp/notes.xml" has the
// extension but no package folder. The extension is compared with its case.
bool is_office_package_part(std::string_view path) {
  auto name = fs::path(path).filename().native();
  if (name.empty() || name == "." || name == "..") return false;
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  auto extension = std::string_view(name).substr(dot + 1);
  if (extension != "xml" && extension != "rels") return false;
  std::string forward(path);
  for (auto& c : forward) {
    if (c == '\\') c = '/';
  }
  // The last marker has no closing slash because it begins a file name, [Content_Types].xml, and
  // not a folder.
  constexpr std::array<std::string_view, 6> kMarkers = {"/ppt/", "/word/", "/xl/", "/docProps/", "/_rels/",
                                                        "/[Content_Types]"};
  for (auto marker : kMarkers) {
    if (forward.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::string strip_files_modified_block(std::string_view text) {
  auto span = find_fenced_block(text, kMarker);
  if (!span) return std::string(text);
  std::string joined(text.substr(0, span->start));
  joined.append(text.substr(span->end));
  return std::string(core::trim(joined));
}

bool is_recordable_edit_path(const fs::path& path, const fs::path& output_dir, const std::vector<fs::path>& granted) {
  // A relative path is refused, since its meaning would depend on the process's working directory.
  if (!path.is_absolute()) return false;
  auto target = resolved(path);
  if (lies_within(target, resolved(output_dir))) return true;
  for (const auto& grant : granted) {
    auto allowed = resolved(grant);
    // Equality lets a grant name a single file; the output folder itself, by contrast, is not
    // accepted above.
    if (target == allowed || lies_within(target, allowed)) return true;
  }
  return false;
}

}  // namespace quorvil::chat
