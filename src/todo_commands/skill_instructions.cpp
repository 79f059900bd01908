/*
 * Turns a list of task files into one prompt text. Extensions give skill names, names give
 * sub-folders, and a sub-folder with a non-empty SKILL.md gives a section, in the order the skills
 * first appear among the files. The Python command is resolved once per call and handed to every
 * section. The overload without a folder looks the folder up and passes the work to the other one.
 * A template that fails to load is reported on standard error and does not stop the rendering.
 */
#include "todo_commands/skill_instructions.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "core/json.h"
#include "core/text.h"
#include "sidecars/runtime_discovery.h"
#include "sidecars/skill_python.h"
#include "templates/prompt_templates.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSectionTemplate = "skills-resolver-document-section.md";
constexpr std::string_view kSlideNotesTemplate = "skills-resolver-pptx-slide-notes.md";

void report_missing_template(std::string_view name) {
  std::fputs(fmt::format("[prompt_templates] missing or invalid template: {}\n", name).c_str(), stderr);
}

// The file's text; empty when it cannot be read.
std::string text_or_empty(const fs::path& path) {
  auto text = core::read_text_file(path);
  return text ? *text : std::string();
}

// Keeps the order of first appearance, because the first skill that renders later supplies
// scripts_path. For example a.pptx, b.PDF, c.ppt gives pptx, pdf. The linear search is enough, as
// skill_name_for_file knows four names.
std::vector<std::string> chosen_skill_names(const std::vector<std::string>& files) {
  std::vector<std::string> names;
  for (const std::string& file : files) {
    auto name = skill_name_for_file(file);
    if (name && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(*name);
  }
  return names;
}

std::optional<std::string> skill_section(const fs::path& folder, const std::string& name, const std::string& python) {
  const std::string skill_md = text_or_empty(folder / "SKILL.md");
  if (skill_md.empty()) return std::nullopt;
  const std::string scripts = core::sanitize_utf8((folder / "scripts").string());
  std::string section;
  if (auto body = templates::load_prompt_template(kSectionTemplate)) {
    section = templates::fill_template_placeholders(
        *body, {{"skill_name", name}, {"scripts_path", scripts}, {"python_command", python}, {"skill_md", skill_md}});
  } else {
    report_missing_template(kSectionTemplate);
  }
  // Reached with an empty section when the template did not load, but also when it filled to
  // nothing. The raw SKILL.md then goes out without the scripts path and Python command that the
  // template call supplies.
  if (section.empty()) section = skill_md;
  if (name == "pptx") {
    // editing.md is optional: a missing, unreadable or empty one adds nothing and is not reported.
    if (std::string editing = text_or_empty(folder / "editing.md"); !editing.empty()) section += "\n\n---\n\n" + editing;
    if (auto notes = templates::load_prompt_template(kSlideNotesTemplate)) {
      section += templates::fill_template_placeholders(*notes, {});
    } else {
      report_missing_template(kSlideNotesTemplate);
    }
  }
  return section;
}

}  // namespace

std::optional<std::string> skill_name_for_file(const std::string& file) {
  // Taking the last path component first keeps a dot in a folder name from counting: "v1.2/readme"
  // has no extension.
  const std::string name = fs::path(file).filename().string();
  const std::size_t dot = name.rfind('.');
  // The last dot decides, so "a.tar.pdf" is a pdf. "report." passes this test with an empty
  // extension and falls through to none below.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string extension = core::to_lower_ascii(std::string_view(name).substr(dot + 1));
  if (extension == "ppt" || extension == "pptx") return "pptx";
  if (extension == "doc" || extension == "docx") return "docx";
  if (extension == "xls" || extension == "xlsx" || extension == "xlsm") return "xlsx";
  if (extension == "pdf") return "pdf";
  return std::nullopt;
}

std::optional<SkillInstructions> render_skill_resolver_documents(const fs::path& skills_folder,
                                                                 const std::vector<std::string>& files) {
  const std::string python = sidecars::resolve_skill_python_command(skills_folder);
  std::optional<SkillInstructions> result;
  for (const std::string& name : chosen_skill_names(files)) {
    const fs::path folder = skills_folder / name;
    std::error_code ec;
    // The error_code overload does not throw on a file system error; such a folder is skipped like
    // one that is not there.
    if (!fs::is_directory(folder, ec)) continue;
    auto section = skill_section(folder, name, python);
    if (!section) continue;
    // Tested on result rather than on the loop position, since earlier names may have been
    // skipped. With files for pptx and pdf but no pptx folder, the pdf section opens the text and
    // its scripts folder is the one returned.
    if (!result) {
      result = SkillInstructions{std::move(*section), core::sanitize_utf8((folder / "scripts").string())};
    } else {
      result->text += "\n\n===\n\n" + *section;
    }
  }
  return result;
}

std::optional<SkillInstructions> render_skill_resolver_documents(const std::vector<std::string>& files) {
  auto folder = sidecars::find_skills_resource_dir();
  if (!folder) return std::nullopt;
  return render_skill_resolver_documents(*folder, files);
}

}  // namespace quorvil::todo_commands
