/*
 * Edits one entry of a group-and-key text and stores the result. with_default_application works on
 * text alone: it splits the list into lines, changes or adds one of them and joins them again.
 * set_default_application wraps it with the file work: it finds where the list really lies, reads
 * it, and compares the new text with the old before it touches a folder or file.
 */
#include "shell/mimeapps_list.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "core/json.h"
#include "core/file_mask.h"
#include "core/replace_file.h"
#include "core/text.h"

namespace quorvil::shell {
namespace {

constexpr std::string_view kDefaultGroup = "[Default Applications]";

// The views point into `text`, which must outlive them. A final line end opens no further line:
// "a\nb\n" and "a\nb" both give "a" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_group_header(std::string_view line) { return core::trim(line).starts_with('['); }

// The whole trimmed text before the first '=' must equal the key, so "text/html2=x" and
// "#text/html=x" are no lines for "text/html".
bool is_key_line(std::string_view line, std::string_view key) {
  auto equals = line.find('=');
  return equals != std::string_view::npos && core::trim(line.substr(0, equals)) == key;
}

}  // namespace

std::string with_default_application(std::string_view text, std::string_view type, std::string_view desktop_id) {
  const std::string entry = fmt::format("{}={}", type, desktop_id);
  std::vector<std::string> lines;
  for (auto line : split_lines(text)) lines.emplace_back(line);

  std::optional<std::size_t> header;
  for (std::size_t i = 0; i < lines.size() && !header; ++i) {
    if (core::trim(lines[i]) == kDefaultGroup) header = i;
  }
  if (!header) {
    // An empty line sets the new group off from what stands above it; an empty list starts with
    // the header itself.
    if (!lines.empty() && !core::trim(lines.back()).empty()) lines.emplace_back();
    lines.emplace_back(kDefaultGroup);
    lines.push_back(entry);
  } else {
    // `end` stops at the next header, so the same type listed in another group is left alone.
    std::size_t end = *header + 1;
    while (end < lines.size() && !is_group_header(lines[end])) ++end;
    std::size_t insert_at = *header + 1;
    bool replaced = false;
    for (std::size_t i = *header + 1; i < end; ++i) {
      if (is_key_line(lines[i], type)) {
        lines[i] = entry;
        replaced = true;
        break;
      }
      // Blank lines at the group's end stay below the new entry. With the header at 0, an entry at
      // 1, a blank at 2 and the next header at 3, `end` is 3 and the entry goes in at 2.
      if (!core::trim(lines[i]).empty()) insert_at = i + 1;
    }
    if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
  }

  std::string out;
  // Each line gets a line end, so a list whose last line had none comes out different even when
  // its entry was already right.
  for (const auto& line : lines) out += line + "\n";
  return out;
}

core::Status set_default_application(const std::filesystem::path& path, std::string_view type,
                                     std::string_view desktop_id) {
  std::error_code ec;
  // A list kept elsewhere behind a link (a dotfiles folder) is changed where it lies.
  std::filesystem::path target = std::filesystem::is_symlink(path, ec) ? std::filesystem::canonical(path, ec) : path;
  if (ec) return core::fail(fmt::format("cannot resolve {}: {}", path.string(), ec.message()));

  std::string text;
  // The list is the desktop's: a new one gets the person's mask, not the program's.
  mode_t mode = core::person_file_mode();
  // When the state of the file cannot be told, exists answers false and sets `ec`. Taking that for
  // a missing file would replace a list that may be there with one holding a single entry.
  if (std::filesystem::exists(target, ec)) {
    text = QV_TRY(core::read_text_file(target));
    mode = static_cast<mode_t>(std::filesystem::status(target, ec).permissions() & std::filesystem::perms::mask);
  } else if (ec) {
    return core::fail(fmt::format("cannot examine {}: {}", target.string(), ec.message()));
  }
  std::string updated = with_default_application(text, type, desktop_id);
  if (updated == text) return core::ok();

  ec = core::create_person_folders(target.parent_path());
  if (ec) return core::fail(fmt::format("cannot create {}: {}", target.parent_path().string(), ec.message()));
  if (auto written = core::replace_file(target, updated, mode); !written) {
    return core::fail(fmt::format("cannot write {}: {}", target.string(), written.error().message));
  }
  return core::ok();
}

}  // namespace quorvil::shell
