/*
 * Reads SKILL.md files into skills and keeps them in a map by id. The text is parsed line by line:
 * lines between the first two "---" markers are front matter, and the others are body text scanned
 * for a heading, task types and package names. Loading a folder collects the parsed skills first
 * and puts them into the map afterwards, so a folder that cannot be opened leaves the map as it
 * was.
 */
#include "todos/skill_catalogue.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "core/text.h"

namespace quorvil::todos {
namespace {

namespace fs = std::filesystem;

// Removes the prefix as often as it occurs in a row: "name:name: x" leaves " x", and "# # Title"
// leaves "Title".
std::string_view strip_repeated_prefix(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

bool contains(std::string_view line, std::string_view part) { return line.find(part) != std::string_view::npos; }

// Matching is by case-sensitive substring anywhere in the line, so "docs" counts as a document
// type. A line adds each type at most once, in table order: "task_type: xlsx, pptx" adds Ppt and
// then Excel.
void add_task_types(std::string_view line, std::vector<SkillTaskType>& types) {
  static const struct {
    std::vector<std::string_view> spellings;
    SkillTaskType type;
  } kSpellings[] = {
      {{"PPT", "pptx", "ppt"}, SkillTaskType::Ppt},
      {{"DOC", "docx", "doc"}, SkillTaskType::Doc},
      {{"Excel", "xlsx", "excel"}, SkillTaskType::Excel},
      {{"CODE", "code"}, SkillTaskType::Code},
  };
  for (const auto& row : kSpellings) {
    for (std::string_view spelling : row.spellings) {
      if (contains(line, spelling)) {
        types.push_back(row.type);
        // Without this break, "pptx" would add the type twice, as it also contains "ppt".
        break;
      }
    }
  }
}

// Packages are added in the order of this list, not of the line, and one named on two matching
// lines is added twice.
void add_requirements(std::string_view line, std::vector<std::string>& requirements) {
  for (std::string_view package : {"python-pptx", "python-docx", "openpyxl"}) {
    if (contains(line, package)) requirements.emplace_back(package);
  }
}

// Position in the text: inside is true between the two markers, and closed turns true at the
// second one and stays so.
struct ParseState {
  bool inside = false;
  bool closed = false;
  bool heading_taken = false;
};

// The key must start the trimmed line. When a key occurs again, the later value replaces the
// earlier one.
void read_front_matter_line(std::string_view line, Skill& skill) {
  if (line.starts_with("name:")) skill.name = core::trim(strip_repeated_prefix(line, "name:"));
  if (line.starts_with("description:")) skill.description = core::trim(strip_repeated_prefix(line, "description:"));
}

void read_body_line(std::string_view line, const ParseState& state, Skill& skill, bool& heading_taken) {
  // Only the first "# " heading sets the name, replacing one from the front matter. A "## "
  // heading does not match, since its second character is not a space.
  if (!heading_taken && line.starts_with("# ")) {
    skill.name = strip_repeated_prefix(line, "# ");
    heading_taken = true;
  }
  if (contains(line, "task_type:") || contains(line, "taskType:")) add_task_types(line, skill.task_types);
  if (contains(line, "requires:") || contains(line, "dependencies:")) add_requirements(line, skill.requirements);
  // The fallback description is the first non-empty body line after the front matter that does not
  // start with "#". A text without closed front matter gets no description this way.
  if (state.closed && skill.description.empty() && !line.empty() && !line.starts_with("#")) skill.description = line;
}

// The bytes, or the system's text of the failure.
core::Result<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return core::fail(std::strerror(errno));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return core::fail(std::strerror(errno));
  return bytes.str();
}

}  // namespace

std::string_view skill_task_type_name(SkillTaskType type) {
  switch (type) {
    case SkillTaskType::Ppt: return "ppt";
    case SkillTaskType::Doc: return "doc";
    case SkillTaskType::Excel: return "excel";
    case SkillTaskType::Code: return "code";
  }
  return "code";
}

std::string SkillError::message() const {
  switch (kind) {
    case SkillErrorKind::NotFound: return "Skill not found: " + text;
    case SkillErrorKind::LoadFailed: return "Failed to load skill: " + text;
    case SkillErrorKind::ParseFailed: return "Failed to parse skill file: " + text;
    case SkillErrorKind::MissingDependency: return "Missing dependency: " + text;
    case SkillErrorKind::ActivationFailed: return "Skill activation failed: " + text;
    case SkillErrorKind::Io: return "IO error: " + text;
    case SkillErrorKind::InvalidInput: return "Invalid input: " + text;
  }
  return text;
}

Skill parse_skill_text(std::string_view text, std::string id, fs::path path) {
  // The name starts out as the id and keeps it unless the front matter or a heading replaces it.
  Skill skill{id, id, "", {}, {}, std::move(path)};
  ParseState state;
  std::size_t start = 0;
  // The comparison includes the end of the text, so "a\n" yields "a" and then an empty line, which
  // changes nothing. At the last line, start becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    const std::string_view line = core::trim(raw);
    start = end + 1;
    // The opening marker need not be on the first line. Once the front matter is closed, a further
    // "---" is treated as body text.
    if (line == "---" && !state.closed) {
      if (state.inside) state.closed = true;
      state.inside = !state.inside;
      continue;
    }
    if (state.inside) {
      read_front_matter_line(line, skill);
    } else {
      read_body_line(line, state, skill, state.heading_taken);
    }
  }
  return skill;
}

std::expected<Skill, SkillError> parse_skill_file(const fs::path& path, std::string id) {
  auto bytes = read_bytes(path);
  if (!bytes) return std::unexpected(SkillError{SkillErrorKind::Io, fmt::format("Failed to read {}: {}", path.string(), bytes.error().message)});
  if (!core::is_valid_utf8(*bytes)) {
    return std::unexpected(
        SkillError{SkillErrorKind::Io, fmt::format("Failed to read {}: stream did not contain valid UTF-8", path.string())});
  }
  return parse_skill_text(*bytes, std::move(id), path);
}

std::expected<std::size_t, SkillError> SkillManager::load_skills(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  // A failed status query also counts as no skills. A path that exists but is not a folder gets
  // past this check and fails when it is opened for listing.
  if (ec || !fs::exists(status)) return 0;
  fs::directory_iterator entries(folder, ec);
  if (ec) return std::unexpected(SkillError{SkillErrorKind::Io, "Failed to read directory: " + ec.message()});
  std::vector<Skill> parsed;
  for (const fs::directory_entry& entry : entries) {
    std::error_code entry_ec;
    if (!fs::is_directory(entry.path(), entry_ec)) continue;
    const fs::path file = entry.path() / "SKILL.md";
    if (!fs::exists(file, entry_ec)) continue;
    const std::string name = entry.path().filename().string();
    auto skill = parse_skill_file(file, core::is_valid_utf8(name) ? name : std::string("unknown"));
    if (!skill) {
      std::fputs(fmt::format("Warning: Failed to parse {}: {}\n", file.string(), skill.error().text).c_str(), stderr);
      continue;
    }
    parsed.push_back(std::move(*skill));
  }
  for (Skill& skill : parsed) {
    // The key is copied out before the skill is moved, so the stored skill keeps its own id.
    std::string id = skill.id;
    m_skills.insert_or_assign(std::move(id), std::move(skill));
  }
  // Moving the elements out leaves the vector's size unchanged. Two parsed skills with the same id
  // count as two here though the map holds one.
  return parsed.size();
}

// Null when the id is unknown. The pointer stays valid while other skills are added, but loading
// the same id again overwrites the skill it points to.
const Skill* SkillManager::find(const std::string& id) const {
  auto found = m_skills.find(id);
  return found == m_skills.end() ? nullptr : &found->second;
}

}  // namespace quorvil::todos
