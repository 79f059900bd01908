// A to-do on an attached Word document, workbook or slide deck run against the agent server
// the program starts: the prompt carries the document skill with its scripts folder and the
// Python that runs them, the agent runs the skill's script on the working copy through a shell
// command in its sandbox, and the working copy in output/ is a real document Python's readers
// and LibreOffice both read the change from; the user's own file stays as it was, byte for byte.
// The skill scripts on their own: what a workbook cell and a deck replacement keep.
#include "sidecars/runtime_discovery.h"
#include "support/docx_probe.h"
#include "support/temp_dir.h"
#include "todo_commands/execute_todo_server_fixture.h"

namespace quorvil::todo_commands {
namespace {

namespace fs = std::filesystem;
using core::Json;

// A one-slide deck of the parts LibreOffice needs, its text "Budget draft".
constexpr std::string_view kMakeDeck = R"(
import sys, zipfile
N = 'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
RELS = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="' + R
CT = 'application/vnd.openxmlformats-officedocument.presentationml.'
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("[Content_Types].xml", '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        f'<Override PartName="/ppt/presentation.xml" ContentType="{CT}presentation.main+xml"/>'
        f'<Override PartName="/ppt/slides/slide1.xml" ContentType="{CT}slide+xml"/></Types>')
    z.writestr("_rels/.rels", RELS + '/officeDocument" Target="ppt/presentation.xml"/></Relationships>')
    z.writestr("ppt/presentation.xml", f'<p:presentation {N}><p:sldIdLst><p:sldId id="256" r:id="r1"/></p:sldIdLst>'
        '<p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>')
    z.writestr("ppt/_rels/presentation.xml.rels", RELS + '/slide" Target="slides/slide1.xml"/></Relationships>')
    z.writestr("ppt/slides/slide1.xml", f'<p:sld {N}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/>'
        '<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id="2" name="Text"/>'
        '<p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="457200" y="457200"/>'
        '<a:ext cx="8229600" cy="1143000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>'
        '<p:txBody><a:bodyPr/><a:p><a:r><a:t>Budget draft</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>')
)";

struct OfficeRow {
  std::string file;        // the attached document under user/
  todos::TaskType type;
  std::string skill;       // the skill its extension chooses
  std::string make;        // Python writing the user's document to sys.argv[1]
  std::string edit;        // the skill script's command line, {} the working copy
  std::string read;        // Python printing what it reads from sys.argv[1]
  std::string read_back;   // what it prints after the edit
  std::string filter;      // LibreOffice's export filter and the extension of its file
  std::string extension;
  std::string exported;    // a text the export holds after the edit
};

void PrintTo(const OfficeRow& row, std::ostream* out) { *out << row.file; }

const OfficeRow kOfficeRows[] = {
    {"report.docx", todos::TaskType::Doc, "docx",
     "import docx, sys\nd = docx.Document(); d.add_paragraph('Budget'); d.save(sys.argv[1])",
     "docx_edit.py append '{}' 'Approved by the board'",
     "import docx, sys\nprint('|'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))",
     "Budget|Approved by the board\n", "txt:Text", "txt", "Budget\nApproved by the board"},
    {"budget.xlsx", todos::TaskType::Excel, "xlsx",
     "import openpyxl, sys\nw = openpyxl.Workbook(); s = w.active\ns.append(['item', 'cost']); s.append(['disk', 1000])\n"
     "w.save(sys.argv[1])",
     "xlsx_edit.py set '{}' B2 1250",
     "import openpyxl, sys\ns = openpyxl.load_workbook(sys.argv[1]).active\nprint(s['A2'].value, repr(s['B2'].value))",
     "disk 1250\n", "csv", "csv", "item,cost\ndisk,1250"},
    {"plan.pptx", todos::TaskType::Ppt, "pptx", std::string(kMakeDeck),
     "pptx_edit.py replace '{}' 'Budget draft' 'Budget approved'",
     "import re, sys, zipfile\n"
     "print(re.findall('<a:t>([^<]*)</a:t>', zipfile.ZipFile(sys.argv[1]).read('ppt/slides/slide1.xml').decode()))",
     "['Budget approved']\n", "fodp", "fodp", ">Budget approved<"},
};

constexpr std::string_view kDescription = "Record the board's decision";

class OfficeSkillRunTest : public execute_server::ExecuteTodoServerTest,
                           public ::testing::WithParamInterface<OfficeRow> {
 protected:
  void SetUp() override {
    // The Python the scripts run with is the system's, which carries Debian's office readers;
    // the agent server the suite's first case starts already knows it so.
    env.set("QUORVIL_PYTHON_BIN", std::nullopt);
    ExecuteTodoServerTest::SetUp();
    fs::create_directories(user_file().parent_path());
    auto made = testing::python_output(GetParam().make, {user_file().string()});
    ASSERT_TRUE(made) << made.error().message;
    auto record = storage::load_session_metadata(storage::resolve_sessions_root(), "m").value();
    record.context_files.push_back(user_file().string());
    ASSERT_TRUE(storage::save_session_metadata(storage::resolve_sessions_root(), record));
  }
  std::vector<todos::IpcTodoItem> meeting_todos() const override {
    auto todo = todos::new_todo_item("fix", std::string(kDescription));
    todo.task_type = GetParam().type;
    todo.target_files = std::vector<std::string>{GetParam().file};
    return {todo};
  }
  fs::path user_file() const { return root / "user" / GetParam().file; }
};

TEST_P(OfficeSkillRunTest, TheSkillScriptEditsTheWorkingCopyIntoARealDocument) {
  const OfficeRow& row = GetParam();
  const auto skills = sidecars::find_skills_resource_dir();
  ASSERT_TRUE(skills.has_value());
  const std::string scripts = (*skills / row.skill / "scripts").string();
  const fs::path working = meeting() / "output" / row.file;
  const std::string user_bytes = text_of(user_file());
  const std::string command =
      fmt::format("/usr/bin/python3 '{}'/{}", scripts, fmt::format(fmt::runtime(row.edit), working.string()));
  testing::script_replies(peer, Json::array({{{"contains", std::string(kDescription)},
                                              {"tools", Json::array({shell_call(command)})},
                                              {"text", "The document holds the decision."}}}));
  EXPECT_EQ(execute(), (Json{{"success", true}, {"data", nullptr}}));

  const auto prompts = last_user_messages();
  auto asked = std::find_if(prompts.begin(), prompts.end(),
                            [](const std::string& p) { return p.find(kDescription) != std::string::npos; });
  ASSERT_NE(asked, prompts.end());
  const std::string& prompt = *asked;
  EXPECT_NE(prompt.find("## Document Skill: " + row.skill + "\nThe skill's scripts are in: " + scripts + "\n" +
                        "Run them with: /usr/bin/python3 " + scripts + "/<script>.py"),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("- " + working.string()), std::string::npos);
  // The shell command ran and left no error behind in the turn.
  EXPECT_EQ(last_request_body().find("Traceback"), std::string::npos) << last_request_body();

  auto read = testing::python_output(row.read, {working.string()});
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, row.read_back);
  auto exported = testing::libreoffice_export(working, root / "office", row.filter, row.extension);
  ASSERT_TRUE(exported) << exported.error().message;
  EXPECT_NE(exported->find(row.exported), std::string::npos) << *exported;
  EXPECT_EQ(text_of(user_file()), user_bytes);
  EXPECT_EQ(text_of(meeting() / "backup" / row.file), user_bytes);

  const Json records = Json::parse(text_of(meeting() / "data" / "edited_files.json"));
  ASSERT_EQ(records.size(), 1u) << records.dump();
  EXPECT_EQ(records[0]["path"], working.string());
  EXPECT_EQ(records[0]["todoId"], "fix");
  EXPECT_EQ(stored_fix().status, todos::TodoStatus::Completed);
}

INSTANTIATE_TEST_SUITE_P(Formats, OfficeSkillRunTest, ::testing::ValuesIn(kOfficeRows));

std::string skill_script(const char* skill, const char* name) {
  return testing::read_file(fs::path(QUORVIL_TEST_DIR) / ".." / "resources" / "skills" / skill / "scripts" / name);
}

// A workbook cell set from the command line: numbers as numbers, formulas as formulas, and
// words that read as numbers to Python but are none in a workbook as text.
TEST(OfficeSkillScriptTest, AWorkbookCellKeepsWhatWasWritten) {
  testing::TempDir dir;
  const fs::path book = dir / "budget.xlsx";
  ASSERT_TRUE(testing::python_output(std::string(kOfficeRows[1].make), {book.string()}));
  const std::string script = skill_script("xlsx", "xlsx_edit.py");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1250", "1250"}, {"=B2*2", "'=B2*2'"}, {"nan", "'nan'"}, {"disk", "'disk'"},
  };
  std::string expected;
  for (std::size_t row = 0; row < cases.size(); ++row) {
    const auto& [value, stored] = cases[row];
    auto set = testing::python_output(script, {"set", book.string(), fmt::format("C{}", row + 1), value});
    ASSERT_TRUE(set) << value << ": " << set.error().message;
    expected += stored + "\n";
  }
  auto read = testing::python_output("import openpyxl, sys\n"
                                     "for row in openpyxl.load_workbook(sys.argv[1]).active['C1:C4']: print(repr(row[0].value))",
                                     {book.string()});
  EXPECT_EQ(read.value_or(""), expected);
}

// The deck script's replacement counts the slides' text only: letters that stand in the XML's
// markup (a size, a tag's name) are reported as not found and leave the deck as it was.
TEST(OfficeSkillScriptTest, ADeckReplacementReachesOnlyTheSlidesText) {
  testing::TempDir dir;
  const fs::path deck = dir / "plan.pptx";
  ASSERT_TRUE(testing::python_output(std::string(kMakeDeck), {deck.string()}));
  const std::string script = skill_script("pptx", "pptx_edit.py");
  const std::string before = testing::read_file(deck);
  for (const char* markup : {"9144000", "a:t", "txBox"}) {
    auto replaced = testing::python_output(script, {"replace", deck.string(), markup, "x"});
    ASSERT_FALSE(replaced) << markup << ": " << *replaced;
    EXPECT_NE(replaced.error().message.find(std::string("not found: ") + markup), std::string::npos);
    EXPECT_EQ(testing::read_file(deck), before) << markup;
  }
  auto replaced = testing::python_output(script, {"replace", deck.string(), "draft", "<approved> & signed"});
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_EQ(*replaced, "replaced 1\n");
  EXPECT_EQ(testing::python_output(script, {"text", deck.string()}).value_or(""), "slide 1:\nBudget <approved> & signed\n");
}

}  // namespace
}  // namespace quorvil::todo_commands
