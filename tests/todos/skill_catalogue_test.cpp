// The skill catalogue: what a SKILL.md gives, and the folders load_skills reads.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "todos/skill_catalogue.h"

namespace quorvil::todos {
namespace {

namespace fs = std::filesystem;
using T = SkillTaskType;

// The first heading beats the front matter's name, and "s" is the fallback when there is neither.
// The description comes from the front matter, or else from the first body line that is neither
// blank nor a heading; a text without front matter gets none.
TEST(SkillCatalogueTest, SkillFileTexts) {
  const struct {
    const char* text;
    const char* name;
    const char* description;
    // Read from the body only: the same task_type line gives two types after the front matter and
    // none inside it. Case is ignored, and "Excel" with "xlsx" on one line gives a single Excel.
    std::vector<SkillTaskType> types;
    // The order is not the text's: python-docx is written first but python-pptx comes out first.
    // Two lines naming openpyxl give it twice.
    std::vector<std::string> requirements;
  } cases[] = {
      {"---\nname: Front\ndescription: d\n---\n# Heading\n# Second\n", "Heading", "d", {}, {}},
      {"plain line\nanother\n", "s", "", {}, {}},
      {"---\n---\ntask_type: pptx and docx\n", "s", "task_type: pptx and docx", {T::Ppt, T::Doc}, {}},
      {"---\ntask_type: pptx and docx\n---\n", "s", "", {}, {}},
      {"---\n---\n# T\nrequires: python-docx, python-pptx, openpyxl\n", "T", "requires: python-docx, python-pptx, openpyxl", {},
       {"python-pptx", "python-docx", "openpyxl"}},
      {"---\ndescription: given\n---\n\n## sub\nbody line\n", "s", "given", {}, {}},
      {"---\n---\n\n## sub\n  body line  \r\nlater\n", "s", "body line", {}, {}},
      {"---\nname:name: \"Quoted\"\n---\n---\nafter\n", "\"Quoted\"", "---", {}, {}},
      {"# # Twice\ntaskType: Excel CODE xlsx\ntask_type: DOC\n", "Twice", "", {T::Excel, T::Code, T::Doc}, {}},
      {"dependencies: openpyxl\nrequires: openpyxl\n", "s", "", {}, {"openpyxl", "openpyxl"}},
  };
  for (const auto& c : cases) {
    Skill skill = parse_skill_text(c.text, "s", "/k/s/SKILL.md");
    EXPECT_EQ(skill, (Skill{"s", c.name, c.description, c.types, c.requirements, "/k/s/SKILL.md"})) << c.text;
  }
}

// Only direct subfolders with a SKILL.md count. The file lying in the root itself and the folder
// with just notes.md are passed over without a warning.
TEST(SkillCatalogueTest, LoadsTheFoldersThatHoldASkillFile) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "skills";
  testing::write_file(root / "deck" / "SKILL.md", "# Decks\n");
  // These bytes are not valid UTF-8, so this skill is skipped with a warning while the others
  // still load.
  testing::write_file(root / "bad" / "SKILL.md", std::string("# \xff\xfe\n"));
  testing::write_file(root / "empty" / "notes.md", "# no skill file\n");
  testing::write_file(root / "SKILL.md", "# a file, not a folder\n");
  // The literal is split because a hex escape takes every hex digit that follows: "\xffa" would be
  // read as one escape, too large for a char.
  testing::write_file(root / "\xff" "a" / "SKILL.md", "# A\n");
  testing::write_file(root / "\xfe" "b" / "SKILL.md", "# B\n");

  SkillManager manager;
  EXPECT_EQ(manager.folder(), ".quorvil/skills");
  // A missing folder is a successful load of nothing, not an error.
  EXPECT_EQ(manager.load_skills(dir.path() / "missing"), 0u);
  ::testing::internal::CaptureStderr();
  auto loaded = manager.load_skills(root);
  // Taken before the first assertion that can leave the test, so the capture is ended even when
  // loading fails.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, 3u);  // both folders without a UTF-8 name count, then collapse into "unknown"
  ASSERT_EQ(manager.skills().size(), 2u);
  EXPECT_EQ(manager.find("deck")->name, "Decks");
  ASSERT_NE(manager.find("unknown"), nullptr);
  // Both folders end up under the same id and directory order is unspecified, so either may be the
  // one that is kept.
  EXPECT_TRUE(manager.find("unknown")->name == "A" || manager.find("unknown")->name == "B");
  const fs::path bad = root / "bad" / "SKILL.md";
  EXPECT_EQ(err, "Warning: Failed to parse " + bad.string() + ": Failed to read " + bad.string() +
                     ": stream did not contain valid UTF-8\n");
  EXPECT_EQ(manager.find("bad"), nullptr);
}

TEST(SkillCatalogueTest, ErrorTexts) {
  EXPECT_EQ((SkillError{SkillErrorKind::NotFound, "x"}).message(), "Skill not found: x");
  EXPECT_EQ((SkillError{SkillErrorKind::Io, "Failed to read directory: Permission denied"}).message(),
            "IO error: Failed to read directory: Permission denied");
}

}  // namespace
}  // namespace quorvil::todos
