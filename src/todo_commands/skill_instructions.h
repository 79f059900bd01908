// The document skills' instructions for the agent: the skills folder among the resources holds
// one sub-folder per document kind (pptx, docx, xlsx, pdf) with its SKILL.md and scripts; the
// files a task works on choose the kinds by extension.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvil::todo_commands {

struct SkillInstructions {
  std::string text;          // one section per skill, joined by "\n\n===\n\n"
  std::string scripts_path;  // the scripts folder of the first skill rendered
};

// "pptx", "docx", "xlsx" or "pdf" for a file's extension (any case); none otherwise, and for a
// name without a "." or whose only "." is its first character.
std::optional<std::string> skill_name_for_file(const std::string& file);

// The instructions for `files` from `skills_folder`; none when no file names a skill that the
// folder holds with a non-empty SKILL.md. A missing section template is reported on standard
// error and the raw SKILL.md stands in for it.
std::optional<SkillInstructions> render_skill_resolver_documents(const std::filesystem::path& skills_folder,
                                                                 const std::vector<std::string>& files);
// The same from the resources' skills folder; none without it.
std::optional<SkillInstructions> render_skill_resolver_documents(const std::vector<std::string>& files);

}  // namespace quorvil::todo_commands
