// A written visual report page in WebKit under a private X server, as the browser shows it:
// its script runs under the page's own policy (the footer moves into `main`, the times are
// formatted for the reader), and its Markdown and text exports give the report's text. The page
// is pictured into the build's screenshots.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/clock.h"
#include "core/process.h"
#include "support/gtk_host.h"
#include "support/temp_dir.h"
#include "templates/report_page.h"
#include "templates/report_time.h"

namespace quorvil::templates {
namespace {

namespace fs = std::filesystem;
using core::Json;

const fs::path kViewer = fs::path(QUORVIL_BUILD_DIR) / "tests" / "support" / "programs" / "quorvil_report_page_viewer";

TEST(ReportPageViewTest, TheScriptPlacesTheDetailsAndExportsTheReportsText) {
  if (!testing::GtkHost::get()) GTEST_SKIP();
  const std::string main =
      "<main><header><h1>Budget &amp; review</h1></header>"
      "<section class=\"overview\"><h2>Executive Summary</h2><ul class=\"points\"><li><span aria-hidden=\"true\">•</span>"
      "<span>Ship *on* Friday</span></li></ul></section>"
      "<section><h2>Owners</h2><table><thead><tr><th scope=\"col\">Task</th><th scope=\"col\">Owner</th></tr></thead>"
      "<tbody><tr><td>Launch plan</td><td>Lee</td></tr></tbody></table></section>"
      "<section><h2>Action Items</h2><ul class=\"actions\"><li><label><input type=\"checkbox\"><span>Send the deck"
      "</span></label></li></ul></section></main>";
  const auto created = parse_offset_date_time("2026-03-04T11:30:00+00:00").value();
  const std::string page =
      add_share_button(build_report_page("Budget &amp; review", "en", main, {"en", "2026-03-04T10:00:00+00:00", created}),
                       "0b7e0c52-8a4f-4c2f-9b9d-1f7a2d3c4e5f", "m1");
  testing::TempDir dir;
  const fs::path file = dir.path() / "structured-summary.html";
  testing::write_file(file, page);

  core::SpawnOptions options;
  options.argv = {kViewer.string(), file.string(),
                  (fs::path(QUORVIL_BUILD_DIR) / "screenshots" / "visual-report-page.png").string()};
  options.pipe_stdout = true;
  options.pipe_stderr = true;
  // The browser's own libraries keep memory to the end; only the page is tested here.
  options.env = {{"TZ", "UTC"}, {"LANG", "C.UTF-8"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  auto ran = core::run_process(std::move(options), std::chrono::minutes(2));
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_EQ(ran->status.code, 0) << ran->err;
  const Json state = Json::parse(ran->out);
  EXPECT_TRUE(state["footerInMain"].get<bool>());
  EXPECT_EQ(state["meetingTime"], "Mar 4, 2026, 10:00 AM");
  EXPECT_EQ(state["created"], "Mar 4, 2026, 11:30 AM");
  ASSERT_EQ(state["exports"].size(), 2u) << state.dump();
  EXPECT_TRUE(state["exports"][0]["type"].get<std::string>().starts_with("text/markdown"));
  EXPECT_EQ(state["exports"][0]["text"],
            "# Budget &amp; review\n\nMeeting: Mar 4, 2026, 10:00 AM\n\n## Executive Summary\n\n- Ship \\*on\\* Friday\n\n## Owners\n\n| Task | Owner |\n"
            "| --- | --- |\n| Launch plan | Lee |\n\n## Action Items\n\n- [ ] Send the deck\n\n"
            "Created by Quorvil · Mar 4, 2026, 11:30 AM\n");
  EXPECT_TRUE(state["exports"][1]["type"].get<std::string>().starts_with("text/plain"));
  EXPECT_EQ(state["exports"][1]["text"],
            "Budget & review\n\nMeeting: Mar 4, 2026, 10:00 AM\n\nExecutive Summary\n\n- Ship *on* Friday\n\nOwners\n\nTask\tOwner\nLaunch plan\tLee\n\n"
            "Action Items\n\n- [ ] Send the deck\n\nCreated by Quorvil · Mar 4, 2026, 11:30 AM\n");
}

}  // namespace
}  // namespace quorvil::templates
