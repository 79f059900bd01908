// A meeting's visual report files: the summary's identity, which report is current, loading
// (with the rebuild of older or other-language pages) and the write through a temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/sha256.h"
#include "storage/storage_root.h"
#include "support/temp_dir.h"
#include "templates/report_files.h"
#include "templates/report_page.h"
#include "templates/report_upgrade.h"

namespace quorvil::templates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both are lower-case canonical ids, and kIdB sorts after kIdA ("7" after "0"). The test with
// equal modification times depends on that order.
constexpr std::string_view kIdA = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view kIdB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Sets the access and modification times to the same moment, to the nanosecond, so results don't
// depend on when the test runs. A failed ASSERT in a helper like this leaves only the helper; the
// calling test carries on.
void set_modified(const fs::path& path, std::time_t seconds, long nanos) {
  const struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Lays out one meeting, "m1", under a temporary storage root. The summary lies in the meeting
// folder and the reports in its output folder, which is why the helpers reach summary.md through
// the parent of m_output.
class ReportFilesTest : public ::testing::Test {
 protected:
  ReportFilesTest() {
    fs::create_directories(m_dir / "m1");
    m_output = resolve_meeting_output_dir(storage::StorageRoot::fixed(m_dir.path()), "m1").value();
  }

  // The time is set after the write, because writing the file would replace it with the current
  // time.
  void save_summary(const std::string& text, std::time_t seconds, long nanos = 0) {
    testing::write_file(m_output.parent_path() / "summary.md", text);
    set_modified(m_output.parent_path() / "summary.md", seconds, nanos);
  }

  // The outer value tells whether reading worked, the inner one whether there is a summary at all.
  // Use it only after save_summary.
  SummarySource source() { return read_summary_source(m_output).value().value(); }

  // The creation time is fixed, so two calls with the same arguments give the same bytes, and the
  // loading test compares pages on that basis. The language argument sets only the interface
  // language; the report itself stays "en".
  std::string page_for(const SummarySource& tied, std::string_view language = "en") {
    const ReportPageContext context{std::string(language), "", {core::SystemTime(1797235200s), 0min}};
    return add_summary_source_meta(build_report_page("T", "en", "<main><h1>T</h1></main>", context), tied.key);
  }

  // Saves through the production write, then sets the time, which must come second for the same
  // reason as in save_summary. Using an id again replaces its report.
  void write_report(std::string_view id, const std::string& page, std::time_t seconds) {
    ASSERT_TRUE(write_report_file(m_output, id, page));
    set_modified(m_output / report_file_name(id), seconds, 0);
  }

  testing::TempDir m_dir;
  fs::path m_output;
};

TEST_F(ReportFilesTest, SummaryKeyCoversModificationTimeAndBytes) {
  // A meeting without a summary is a normal, empty answer and not an error: value() succeeds and
  // holds nothing.
  EXPECT_FALSE(read_summary_source(m_output).value());
  save_summary("# Notes", 1700000000, 5);
  const SummarySource first = source();
  std::string input(16, '\0');
  // The time in nanoseconds since the epoch, held in 128 bits because the key takes it as 16 bytes
  // and the loop below shifts by up to 120 bits.
  const unsigned __int128 nanos = static_cast<unsigned __int128>(1700000000) * 1000000000u + 5;
  // Lowest byte first. 1000000000 is a multiple of 256, so the first byte is simply the 5 added
  // above; the upper bytes are zero.
  for (int i = 0; i < 16; ++i) input[i] = static_cast<char>(static_cast<std::uint8_t>(nanos >> (8 * i)));
  EXPECT_EQ(first.key, core::sha256_hex(input + "# Notes"));
  EXPECT_EQ(first.text, "# Notes");
  // The key-only read leaves the text empty, yet the next line finds no change against the full
  // read, so the comparison must not look at the text.
  EXPECT_EQ(read_summary_source_key(m_output).value()->text, "");
  EXPECT_FALSE(summary_source_changed(read_summary_source_key(m_output).value(), first));

  // The same bytes saved again later: a new key, and the tied report is stale.
  write_report(kIdA, page_for(first), 1700000100);
  EXPECT_EQ(find_current_report(m_output, first).value(), std::string(kIdA));
  // Only the nanoseconds move, from 5 to 6. That is enough for a new key, even on a file system
  // where the text stayed the same.
  save_summary("# Notes", 1700000000, 6);
  EXPECT_NE(source().key, first.key);
  EXPECT_TRUE(summary_source_changed(source(), first));
  // A summary that has disappeared counts as changed.
  EXPECT_TRUE(summary_source_changed(std::nullopt, first));
  // The report was modified 100 seconds after the summary and is still not current: for a page
  // that carries a key, the key decides and not the time. Loading it by its id is refused as well.
  EXPECT_FALSE(find_current_report(m_output, source()).value());
  EXPECT_FALSE(load_structured_report(m_output, kIdA, "en", "").value());
}

TEST_F(ReportFilesTest, FindsTheNewestCurrentReportAmongCanonicalNames) {
  save_summary("# Notes", 1700000000);
  const SummarySource tied = source();
  // The scan reads only the summary-source meta: small pages keep it quick.
  auto tied_to = [](const SummarySource& source) { return std::string(kSummarySourceMetaOpening) + source.key + "\">"; };
  const std::string tied_page = tied_to(tied);
  write_report(kIdA, tied_page, 1700000500);
  write_report(kIdB, tied_page, 1700000500);
  EXPECT_EQ(find_current_report(m_output, tied).value(), std::string(kIdB));  // equal times: the greater id

  // Ignored: an upper-case id, a stale page, a link, a temporary file; a newer page without the
  // meta counts when it is not older than the summary.
  const std::string upper = "structured-summary-7C9E6679-7425-40DE-944B-E07FC1F90AE8.html";
  // Written directly, so the name keeps its upper case. The id ends in 8 where kIdB ends in 7, so
  // a file system that ignores case can't take the two for one file. Its later time would make it
  // win if it were counted.
  testing::write_file(m_output / upper, tied_page);
  set_modified(m_output / upper, 1700000900, 0);
  SummarySource other = tied;
  other.key = std::string(64, 'a');
  // Carries a well-formed key of 64 characters that belongs to another summary, and is newer than
  // the valid reports.
  write_report("11111111-1111-4111-8111-111111111111", tied_to(other), 1700000900);
  fs::create_symlink(m_output / report_file_name(kIdA), m_output / "structured-summary-22222222-2222-4222-8222-222222222222.html");
  testing::write_file(m_output / ".tmpAbc123", tied_page);
  EXPECT_EQ(find_current_report(m_output, tied).value(), std::string(kIdB));

  const std::string untied = "<!doctype html><html lang=\"en\"></html>";
  // One second older than the summary, so a page without a key is passed over here. Saved again
  // below at 1700000600, it beats the tied reports from 1700000500, since both kinds compete by
  // time.
  write_report("33333333-3333-4333-8333-333333333333", untied, 1699999999);
  EXPECT_EQ(find_current_report(m_output, tied).value(), std::string(kIdB));
  write_report("33333333-3333-4333-8333-333333333333", untied, 1700000600);
  EXPECT_EQ(find_current_report(m_output, tied).value(), "33333333-3333-4333-8333-333333333333");

  // A folder that does not exist gives an empty result, not an error.
  EXPECT_FALSE(find_current_report(m_dir / "absent", tied).value());
}

TEST_F(ReportFilesTest, FindsTheSummaryKeyWhereverThePageHoldsIt) {
  save_summary("# Notes", 1700000000);
  const SummarySource tied = source();
  const std::string meta = std::string(kSummarySourceMetaOpening) + tied.key + "\">";
  // The scan reads a page in parts: the meta's opening or its key may run across the end of
  // one; invalid UTF-8 before the meta changes nothing; the first meta decides, and one without
  // its closing quote is stale.
  const std::string invalid = "\xff\xc3(\xe2\x82";
  // The fillers put the meta around the 16 KiB mark. With 16384 - 10 characters in front, the
  // opening itself is cut after ten; with 16384 - 50 the opening fits and the key is cut; with the
  // opening's own length taken off, the key starts exactly on the mark. In the fifth case a key of
  // 63 characters comes before a valid meta and still decides.
  const struct {
    std::string page;
    bool current;
  } cases[] = {
      {std::string(16 * 1024 - 10, 'x') + meta + "<main></main>", true},
      {std::string(16 * 1024 - 50, 'x') + meta + std::string(300 * 1024, 'y'), true},
      {std::string(16 * 1024 - kSummarySourceMetaOpening.size(), 'x') + meta, true},
      {invalid + std::string(40 * 1024, 'x') + invalid + meta, true},
      {std::string(kSummarySourceMetaOpening) + tied.key.substr(0, 63) + "\">" + meta, false},
      {std::string(40 * 1024, 'x') + std::string(kSummarySourceMetaOpening) + tied.key, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page.size());
    // Older than the summary on purpose: a page without a meta could not become current by its
    // time, so a positive answer can come only from the key.
    write_report(kIdA, c.page, 1699999000);
    EXPECT_EQ(find_current_report(m_output, tied).value(), c.current ? std::optional<std::string>(kIdA) : std::nullopt);
  }
}

TEST_F(ReportFilesTest, LoadsACurrentReportRebuiltForAnotherLanguageOnce) {
  save_summary("# Notes\n**Topic**: Budget", 1700000000);
  const SummarySource tied = source();
  write_report(kIdA, page_for(tied), 1700000100);

  const auto same = load_structured_report(m_output, kIdA, "en", "").value().value();
  EXPECT_FALSE(same.upgraded);
  // A page in the right language and format comes back byte for byte.
  EXPECT_EQ(same.page, page_for(tied));
  EXPECT_EQ(same.path, m_output / report_file_name(kIdA));

  const auto german = load_structured_report(m_output, kIdA, "de", "2026-12-14T09:30:00Z").value().value();
  EXPECT_TRUE(german.upgraded);
  EXPECT_NE(german.page.find(R"(aria-label="Herunterladen")"), std::string::npos);
  // The creation time is carried over from the old page. It matches neither the meeting time
  // passed to this load nor the file's modification time.
  EXPECT_NE(german.page.find(R"(<time id="report-created" datetime="2026-12-14T08:00:00+00:00">)"), std::string::npos);
  EXPECT_NE(german.page.find("<main><h1>T</h1></main>"), std::string::npos);  // a version-9 body stays as it is
  // Once the rebuilt page is saved, the next load in the same language has nothing left to do.
  // This also shows that the rebuild keeps the summary key, or the page would be stale.
  ASSERT_TRUE(write_report_file(m_output, kIdA, german.page));
  EXPECT_FALSE(load_structured_report(m_output, kIdA, "de", "").value().value().upgraded);

  EXPECT_FALSE(load_structured_report(m_output, kIdB, "en", "").value());
  // The report file is still there, but without a summary nothing can confirm it as current.
  fs::remove(m_output.parent_path() / "summary.md");
  EXPECT_FALSE(load_structured_report(m_output, kIdA, "en", "").value());
}

TEST_F(ReportFilesTest, RefusesAnOutputFolderThatLeadsElsewhere) {
  fs::create_directories(m_dir / "m2");
  fs::create_directories(m_dir / "elsewhere");
  // The link's target lies inside the storage root but outside the meeting's folder, and that
  // alone is enough to be refused.
  fs::create_directory_symlink(m_dir / "elsewhere", m_dir / "m2" / "output");
  const auto refused = resolve_meeting_output_dir(storage::StorageRoot::fixed(m_dir.path()), "m2");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kOutputDirUnavailable);
  // A meeting id that climbs out of the root is refused too.
  EXPECT_FALSE(resolve_meeting_output_dir(storage::StorageRoot::fixed(m_dir.path()), "../m1"));
}

// Each case wraps an old body in an old page and rebuilds it; how much of the body changes depends
// on the format marker in the head. The rest checks input for which there is no result.
TEST(ReportUpgradeTest, RewrapsOlderPagesByTheirFormat) {
  const ReportPageContext context{"en", "", {core::SystemTime(1797235200s), 0min}};
  const std::string actions =
      R"(<section><h2>Action Items</h2><h3>Unassigned</h3><ul class="actions"><li>u</li></ul>)"
      R"(<h3><span class="assignee-at">@</span>Ana</h3><ul class="actions"><li>a</li></ul></section>)";
  // The same section as it should come out: named people first and "Unassigned" last, each with
  // their own list.
  const std::string regrouped =
      R"(<section><h2>Action Items</h2><h3><span class="assignee-at">@</span>Ana</h3><ul class="actions"><li>a</li></ul>)"
      R"(<h3>Unassigned</h3><ul class="actions"><li>u</li></ul></section>)";
  // Assembles an old page with French as its language and a title that is already escaped. Both
  // must come through the rebuild unchanged.
  auto page = [](std::string_view marker, std::string_view main) {
    return std::string(kReportPageOpening) + R"(fr"><head>)" + std::string(marker) + "<title>A &amp; B</title></head><body>" +
           std::string(main) + "</body></html>";
  };
  const std::string header = "<header><h1>A</h1></header>";
  struct Case {
    std::string_view name;
    std::string marker;
    std::string main;
    std::string expected_main;
  };
  // From version 8 on, the body passes through as it is. Version 3 gets its groups reordered and
  // an overview from the summary's topic line. Without a marker, the brand and the time range
  // heading are dropped as well, "@Ana" gets its marked-up sign, and the two lists under her name
  // become one.
  const Case cases[] = {
      {"version 8: body untouched", R"(<meta name="quorvil-structured-summary" content="8">)",
       "<main>" + header + actions + "</main>", "<main>" + header + actions + "</main>"},
      {"version 3: regrouped, overview added", R"(<meta name="quorvil-structured-summary" content="3">)",
       "<main>" + header + actions + "</main>",
       R"(<main><header><h1>A</h1><p class="meeting-overview"><strong>Topic</strong>: x</p></header>)" + regrouped +
           "</main>"},
      {"no marker: brand and time ranges go too", "",
       R"(<main><header><span class="brand">Quorvil</span><h1>A</h1></header><section><h2>Action Items</h2>)"
       R"(<h3>@Ana</h3><h4>1–5</h4><ul class="actions"><li>a</li></ul><ul class="actions"><li>b</li></ul></section></main>)",
       R"(<main><header><h1>A</h1><p class="meeting-overview"><strong>Topic</strong>: x</p></header><section><h2>Action Items</h2>)"
       R"(<h3><span class="assignee-at">@</span>Ana</h3><ul class="actions"><li>a</li><li>b</li></ul></section></main>)"},
  };
  for (const auto& c : cases) {
    const auto rebuilt = upgrade_report_page(page(c.marker, c.main), "**Topic**: x", context);
    ASSERT_TRUE(rebuilt) << c.name;
    // The page keeps its own language, "fr", although the context's interface language is "en".
    EXPECT_TRUE(rebuilt->starts_with(std::string(kReportPageOpening) + "fr\"")) << c.name;
    EXPECT_NE(rebuilt->find("<title>A &amp; B</title>"), std::string::npos) << c.name;
    // The body must stand directly between the details template and the script, with nothing added
    // around it.
    EXPECT_NE(rebuilt->find("</template>" + c.expected_main + "<script>"), std::string::npos) << c.name;
  }
  // No result comes back for a main element that is never closed, nor, on the next line, for a
  // page that lacks the report's own opening.
  EXPECT_FALSE(upgrade_report_page(page("", "<main>never closed"), "", context));
  EXPECT_FALSE(upgrade_report_page("<html><main></main></html>", "", context));
  // This section has no action list, and the one after it has a heading that is never closed. Both
  // give no result instead of a half-changed section.
  EXPECT_FALSE(regroup_legacy_action_section("<section><h2>Notes</h2><ul class=\"points\"></ul></section>"));
  EXPECT_FALSE(regroup_legacy_action_section("<section><h3>open<ul class=\"actions\"></ul></section>"));
}

}  // namespace
}  // namespace quorvil::templates
