// The skill catalogue of the tool registry: one `Skill` per folder that holds a SKILL.md,
// read once at start and only looked up afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error.h"

namespace quorvil::todos {

enum class SkillTaskType { Ppt, Doc, Excel, Code };

// "ppt", "doc", "excel", "code".
std::string_view skill_task_type_name(SkillTaskType type);

enum class SkillErrorKind { NotFound, LoadFailed, ParseFailed, MissingDependency, ActivationFailed, Io, InvalidInput };

struct SkillError {
  SkillErrorKind kind;
  std::string text;
  // The kind's wording around the text, e.g. "IO error: {}", "Skill not found: {}".
  std::string message() const;
};

struct Skill {
  std::string id;    // the folder's name; "unknown" when it is not valid UTF-8
  std::string name;  // the first "# " heading, else the front matter's name, else the id
  std::string description;
  std::vector<SkillTaskType> task_types;  // as found, repetitions kept
  std::vector<std::string> requirements;  // "python-pptx", "python-docx", "openpyxl"
  std::filesystem::path path;             // the SKILL.md file
  friend bool operator==(const Skill&, const Skill&) = default;
};

// The skill a SKILL.md describes, its id given; "Failed to read {}: {}" as an I/O error when
// the file cannot be read or is not UTF-8.
std::expected<Skill, SkillError> parse_skill_file(const std::filesystem::path& path, std::string id);
// The skill described by the text, without reading a file.
Skill parse_skill_text(std::string_view text, std::string id, std::filesystem::path path);

class SkillManager {
 public:
  SkillManager() : m_folder(".quorvil/skills") {}

  // Adds the skills of `folder`'s sub-folders (a later one with the same id replaces the
  // earlier) and answers how many SKILL.md files were parsed. A missing folder gives 0; one
  // that cannot be listed "Failed to read directory: {}"; a SKILL.md that cannot be parsed is
  // left out with "Warning: Failed to parse {}: {}" on standard error.
  std::expected<std::size_t, SkillError> load_skills(const std::filesystem::path& folder);

  const Skill* find(const std::string& id) const;
  const std::unordered_map<std::string, Skill>& skills() const { return m_skills; }
  const std::filesystem::path& folder() const { return m_folder; }

 private:
  std::filesystem::path m_folder;
  std::unordered_map<std::string, Skill> m_skills;
};

}  // namespace quorvil::todos
