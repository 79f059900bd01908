// A visual report page is written through a temporary file and a rename: a process killed at
// any moment of rewriting a report leaves the old page or the new one whole, never a torn or
// empty file, and the temporary files it leaves are not taken for reports by the scan.
#include <gtest/gtest.h>

#include <random>

#include "core/clock.h"
#include "core/ids.h"
#include "support/speaker_names_meeting.h"
#include "template_commands/killed_writer.h"
#include "template_commands/template_command_fixture.h"
#include "templates/report_files.h"
#include "templates/report_page.h"

namespace quorvil::template_commands {
namespace {

namespace fs = std::filesystem;

class ReportFileKillTest : public TemplateCommandTest {};

TEST_F(ReportFileKillTest, AKilledRewriteLeavesTheOldOrTheNewPageWhole) {
  ASSERT_TRUE(testing::seed_speaker_meeting(root(), "m1"));
  const auto output = templates::resolve_meeting_output_dir(root(), "m1").value();
  const auto source = templates::read_summary_source(output).value().value();
  const std::string report = core::new_uuid();
  // Pages of some hundred kilobytes, so that a write takes many system calls.
  auto page_of = [&](const std::string& point) {
    std::string main = "<main><header><h1>Budget</h1></header><section><h2>Notes</h2><ul class=\"points\">";
    for (int i = 0; i < 3000; ++i) main += "<li><span>" + point + " " + std::to_string(i) + "</span></li>";
    main += "</ul></section></main>";
    const templates::ReportPageContext context{"en", "", {core::now_utc(), {}}};
    const std::string page = templates::add_share_button(templates::build_report_page("Budget", "en", main, context), report, "m1");
    return templates::add_summary_source_meta(page, source.key);
  };
  const std::string old_page = page_of("The budget ships on Friday");
  const std::string new_page = page_of("The launch plan is written by Lee");
  ASSERT_TRUE(templates::write_report_file(output, report, old_page));
  const fs::path file = output / templates::report_file_name(report);

  std::mt19937 random(1311);
  for (int round = 0; round < 60; ++round) {
    ASSERT_TRUE(kill_amid_writes(random, round % 2 == 0, [&](bool fresh) {
      (void)templates::write_report_file(output, report, fresh ? new_page : old_page);
    })) << "round " << round;
    const std::string text = testing::read_file(file);
    ASSERT_TRUE(text == old_page || text == new_page) << "round " << round << ": " << text.size() << " bytes";
  }
  // The scan answers the report as before, beside whatever temporary files the kills left.
  EXPECT_EQ(value("get_structured_summary", {{"sessionId", "m1"}, {"expectedUserId", 0}}), report);
  std::size_t reports = 0;
  for (const auto& entry : fs::directory_iterator(output)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == templates::report_file_name(report) || name.starts_with(".tmp")) << name;
    reports += name.starts_with("structured-summary-");
  }
  EXPECT_EQ(reports, 1u);
}

}  // namespace
}  // namespace quorvil::template_commands
