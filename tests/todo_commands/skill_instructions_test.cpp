// The document skills' instructions in a to-do prompt: which skills the files choose, the
// section template and its fallbacks, and the Python the scripts run with.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include "sidecars/skill_python.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "todo_commands/skill_instructions.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;

// Templates are read from a fenced text block under a heading. The expected sections below hold
// the body alone, without the heading, the fence or the line breaks around it.
void write_prompt(const fs::path& path, const std::string& body) {
  testing::write_file(path, "# Doc\n```text\n" + body + "\n```\n");
}

// Builds a small prompts directory and four skills: docx, pptx and pdf with text, xlsx with an
// empty SKILL.md. m_dir is declared before m_cwd because the working directory is set from its
// path.
class SkillInstructionsTest : public ::testing::Test {
 protected:
  SkillInstructionsTest() : m_cwd(m_dir.path()) {
    // The Python setting is cleared so that a value from the developer's own environment cannot
    // change the command in the expected sections.
    m_env.set("OPENCODE_PROMPTS_DIR", (prompts()).string()).set("QUORVIL_PYTHON_BIN", std::nullopt);
    fs::create_directories(prompts());
    // The brackets and bars keep each placeholder's value visible, so a swapped or unfilled one
    // shows up in the compared text.
    write_prompt(prompts() / "skills-resolver-document-section.md",
                 "[{{skill_name}}|{{scripts_path}}|{{python_command}}]{{skill_md}}");
    write_prompt(prompts() / "skills-resolver-pptx-slide-notes.md", "<notes>");
    for (const char* name : {"docx", "pptx", "pdf"}) testing::write_file(skills() / name / "SKILL.md", std::string(name) + " md");
    testing::write_file(skills() / "pptx" / "editing.md", "editing");
    testing::write_file(skills() / "xlsx" / "SKILL.md", "");
    testing::write_file(skills() / "xlsx" / "editing.md", "editing");
  }
  fs::path prompts() const { return m_dir.path() / "prompts"; }
  fs::path skills() const { return m_dir.path() / "res" / "skills"; }
  // The fixture creates no scripts directories: the path is derived from the skill's name and is
  // rendered whether or not it exists.
  std::string scripts(const char* name) const { return (skills() / name / "scripts").string(); }
  // Expects the system Python, since neither the setting nor a bundle beside the skills directory
  // is present.
  std::string section(const char* name) const {
    return fmt::format("[{}|{}|/usr/bin/python3]{} md", name, scripts(name), name);
  }
  testing::ScopedEnv m_env;

 private:
  testing::TempDir m_dir;
  testing::ScopedCwd m_cwd;
};

TEST_F(SkillInstructionsTest, FilesChooseTheirSkillsOnceInOrder) {
  // The pptx skill brings more than its SKILL.md: editing.md follows after a rule, then the slide
  // notes directly, with no separator.
  const std::string pptx = section("pptx") + "\n\n---\n\nediting<notes>";
  // Extensions match without regard to case, and old and new formats share a skill, so a.PPTX and
  // b.ppt give one pptx section. The name .pdf is all stem and has no extension. In the last case
  // xls chooses the empty xlsx skill, which is skipped, so the scripts path comes from pdf, the
  // first skill that renders.
  const struct {
    std::vector<std::string> files;
    std::optional<std::string> text;
    std::string scripts_of;
  } cases[] = {
      {{"/m/a.PPTX", "b.ppt"}, pptx, "pptx"},
      {{"notes.txt", "Makefile", "/m/.pdf"}, std::nullopt, ""},
      {{"r.docx", "s.pptx", "t.DOC"}, section("docx") + "\n\n===\n\n" + pptx, "docx"},
      {{"sheet.xlsm"}, std::nullopt, ""},  // an empty SKILL.md, even beside editing.md
      {{"sheet.xls", "/x/report.pdf"}, section("pdf"), "pdf"},
  };
  for (const auto& c : cases) {
    auto got = render_skill_resolver_documents(skills(), c.files);
    // Has to stop the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(got.has_value(), c.text.has_value()) << c.files.front();
    if (!got) continue;
    EXPECT_EQ(got->text, *c.text);
    EXPECT_EQ(got->scripts_path, scripts(c.scripts_of.c_str()));
  }
  // A skills directory that does not exist gives no text rather than an error.
  EXPECT_EQ(render_skill_resolver_documents(skills() / "none", {"r.docx"}), std::nullopt);
}

// Each skill falls back to its bare text, still joined by the same separators, and the notes are
// left out. The warning comes once per use: two for the section template, for docx and pptx, and
// one for the notes.
TEST_F(SkillInstructionsTest, MissingTemplatesLeaveTheRawSkillText) {
  fs::remove_all(prompts());
  ::testing::internal::CaptureStderr();
  auto got = render_skill_resolver_documents(skills(), {"r.docx", "s.pptx"});
  // Ends the capture before any assertion can leave the test, so that stderr is not left
  // redirected.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text, "docx md\n\n===\n\npptx md\n\n---\n\nediting");
  EXPECT_EQ(err,
            "[prompt_templates] missing or invalid template: skills-resolver-document-section.md\n"
            "[prompt_templates] missing or invalid template: skills-resolver-document-section.md\n"
            "[prompt_templates] missing or invalid template: skills-resolver-pptx-slide-notes.md\n");
}

// The steps build on each other: files made earlier stay, so each new result shows which candidate
// wins over those already present.
TEST_F(SkillInstructionsTest, PythonCommandPrefersTheSettingThenTheBundle) {
  const fs::path bundle = skills().parent_path() / "python-bundle";
  // The mode is set in both cases, so the result does not depend on the umask.
  auto make_executable = [](const fs::path& path, bool executable) {
    testing::write_file(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), executable ? 0755 : 0644);
  };
  EXPECT_EQ(sidecars::resolve_skill_python_command(skills()), "/usr/bin/python3");
  // A file that is present but not executable does not count, and the system Python remains the
  // answer.
  make_executable(bundle / "bin" / "python", false);
  EXPECT_EQ(sidecars::resolve_skill_python_command(skills()), "/usr/bin/python3");
  make_executable(bundle / "bin" / "python", true);
  EXPECT_EQ(sidecars::resolve_skill_python_command(skills()), (bundle / "bin" / "python").string());
  // bin/python is still there and executable, so this shows that python3 is preferred to it.
  make_executable(bundle / "bin" / "python3", true);
  EXPECT_EQ(sidecars::resolve_skill_python_command(skills()), (bundle / "bin" / "python3").string());
  const fs::path own = skills().parent_path() / "own-python";
  make_executable(own, true);
  m_env.set("QUORVIL_PYTHON_BIN", "own-python");  // relative: passed over
  EXPECT_EQ(sidecars::resolve_skill_python_command(skills()), (bundle / "bin" / "python3").string());
  m_env.set("QUORVIL_PYTHON_BIN", own.string());
  EXPECT_EQ(sidecars::resolve_skill_python_command(skills()), own.string());
}

// Runs against the real resources instead of the fixture's small ones, so a renamed heading,
// placeholder or scripts directory in them fails here.
TEST(ShippedSkillsTest, EachDocumentKindRendersWithItsScripts) {
  testing::ScopedEnv env("OPENCODE_PROMPTS_DIR", (fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "opencode-prompts").string());
  env.set("QUORVIL_PYTHON_BIN", std::nullopt);
  // The ".." is left in the path on purpose of comparison: the expected strings below are built
  // from the same spelling.
  const fs::path shipped = fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "skills";
  auto got = render_skill_resolver_documents(shipped, {"a.docx", "b.xlsx", "c.pptx", "d.pdf"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->scripts_path, (shipped / "docx" / "scripts").string());
  std::size_t previous = 0;
  for (const char* kind : {"docx", "xlsx", "pptx", "pdf"}) {
    const std::size_t at = got->text.find(fmt::format("## Document Skill: {}\n", kind));
    // Has to stop here: npos is the largest value, so it would pass the order check below and then
    // fail each later kind.
    ASSERT_NE(at, std::string::npos) << kind;
    EXPECT_GE(at, previous) << kind;
    previous = at;
    EXPECT_NE(got->text.find((shipped / kind / "scripts").string() + "/<script>.py"), std::string::npos) << kind;
    // is_empty throws when the directory is missing, which also fails the test.
    EXPECT_FALSE(fs::is_empty(shipped / kind / "scripts")) << kind;
  }
  EXPECT_NE(got->text.find("Run them with: /usr/bin/python3 "), std::string::npos);
  EXPECT_NE(got->text.find("### Slide notes"), std::string::npos);
}

}  // namespace
}  // namespace quorvil::todo_commands
