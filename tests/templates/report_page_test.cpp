// The visual report page around a report body: its fixed bytes, the policy that admits its own
// script, the font slices its characters need, the labels, the details template and the two
// later edits.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/base64.h"
#include "core/base64url.h"
#include "core/html_escape.h"
#include "core/sha256.h"
#include "templates/report_page_assets.h"
#include "templates/report_page.h"
#include "templates/report_page_labels.h"

namespace quorvil::templates {
namespace {

using namespace std::chrono_literals;

// The creation time is fixed at 2026-12-14T08:00:00 UTC, which the expected footers spell out. The
// default meeting time is a valid one, so pages show the meeting line unless a test passes
// something else.
ReportPageContext context(std::string ui_language = "en", std::string meeting_time = "2026-12-14T09:30:00+01:00") {
  return ReportPageContext{std::move(ui_language), std::move(meeting_time),
                           OffsetDateTime{core::SystemTime(1797235200s), 0min}};
}

// The title is passed in already escaped, because the builder writes it as it stands.
std::string page_with(std::string_view body, const ReportPageContext& page_context = context()) {
  return build_report_page("Weekly &amp; sync", "en", body, page_context);
}

// Takes the first opening and the first closing text after it: between("a[b]c", "[", "]") is "b".
// The result is also empty when either one is missing, so a caller that relies on the content
// should first check that it isn't empty.
std::string between(std::string_view text, std::string_view open, std::string_view close) {
  const auto start = text.find(open);
  if (start == std::string_view::npos) return {};
  const auto end = text.find(close, start + open.size());
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(start + open.size(), end - start - open.size()));
}

// The indexes of the slices a page embeds, recognised by their rule text after the source.
std::set<std::size_t> embedded_slices(std::string_view page) {
  // The leading ")" closes the font's url() and ties the match to a real rule. This works only as
  // long as the closing text differs from slice to slice.
  std::set<std::size_t> found;
  const auto slices = report_font_slices();
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const std::string face = ")" + std::string(slices[i].rule_after_source) + "}";
    if (page.find(face) != std::string_view::npos) found.insert(i);
  }
  return found;
}

// Counts matches that don't overlap, since the search goes on behind each one: "aa" occurs twice
// in "aaaa". The part must not be empty, or the search would never move forward.
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Two ranges that include both ends meet when each starts no later than the other ends. For a
// single character, pass it twice: 0x462 meets 0x460 to 0x52f, while 0x412 does not.
bool covers(const FontSlice& slice, char32_t first, char32_t last) {
  for (const auto& range : slice.ranges) {
    if (range.first <= last && range.last >= first) return true;
  }
  return false;
}

// Plain ASCII, so the body itself calls for no more fonts than any English page; the font tests
// use this as their baseline.
constexpr std::string_view kBody = "<main><header><h1>Weekly sync</h1></header><p>Budget approved.</p></main>";

TEST(ReportPageTest, WritesTheFixedPiecesInFileOrder) {
  // The quote inside the language shows that the builder escapes this value for the attribute,
  // unlike the title.
  const std::string page = build_report_page("Weekly &amp; sync", "d\"e", kBody, context());
  EXPECT_EQ(page.substr(0, 27), "<!doctype html><html lang=\"");
  EXPECT_TRUE(page.starts_with(
      R"(<!doctype html><html lang="d&quot;e"><head><meta charset="utf-8"><meta name="viewport" )"
      R"(content="width=device-width, initial-scale=1"><meta name="quorvil-structured-summary" content="9">)"
      R"(<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'sha256-)"));
  EXPECT_NE(page.find(R"('; style-src 'unsafe-inline'; font-src data:; img-src data:; base-uri 'none'; form-action 'none'">)"
                      R"(<title>Weekly &amp; sync</title><link rel="icon" type="image/png" href="data:image/png;base64,)"),
            std::string::npos);
  EXPECT_TRUE(page.ends_with("</script></body></html>"));

  // The policy admits exactly the script the page carries.
  const std::string script = between(page, "<script>", "</script>");
  // Without this stop, a missing script would be compared as empty text.
  ASSERT_FALSE(script.empty());
  // Browsers turn carriage returns into line feeds before they hash a script, so a single one
  // would make the hash differ from the policy and the script would be blocked.
  EXPECT_EQ(script.find('\r'), std::string::npos);
  // The hash must cover every byte between the two tags and nothing else, in standard base64. Any
  // change to the script has to reach the policy too.
  EXPECT_EQ(between(page, "script-src 'sha256-", "'"), core::base64_encode(core::sha256(script)));

  // The icon is a 32 x 32 PNG.
  const auto icon = core::base64_decode(between(page, "data:image/png;base64,", "\"")).value();
  // Guards the iterators below, which read up to byte 24.
  ASSERT_GT(icon.size(), 24u);
  EXPECT_EQ(std::string(icon.begin() + 1, icon.begin() + 4), "PNG");
  // In a PNG the signature, a length and the header's name take 16 bytes; the width and the height
  // follow, each as four bytes with the highest first.
  EXPECT_EQ(std::vector<std::uint8_t>(icon.begin() + 16, icon.begin() + 24),
            (std::vector<std::uint8_t>{0, 0, 0, 32, 0, 0, 0, 32}));

  // Toolbar, details template, body and script follow each other in that order.
  const auto toolbar = page.find(R"(</head><body><div class="toolbar"><details class="toolbar-action" id="export">)"
                                 R"(<summary id="download" aria-label="Download" title="Download"><svg aria-hidden="true")");
  const auto status = page.find(R"(<p role="status" id="status" data-error="Could not export the file."></p></div>)"
                                R"(<template id="report-details" lang="en">)");
  const auto body = page.find(std::string("</template>") + std::string(kBody) + "<script>");
  // A piece that isn't found has the position npos, the greatest value there is, and would pass as
  // "later" in the comparisons below. These checks therefore have to come first.
  ASSERT_NE(toolbar, std::string::npos);
  ASSERT_NE(status, std::string::npos);
  ASSERT_NE(body, std::string::npos);
  EXPECT_LT(toolbar, status);
  EXPECT_LT(status, body);
  EXPECT_EQ(count(page, "<button type=\"button\" data-format=\""), 4u);
  const std::string options = between(page, R"(<div class="export-options">)", "</div></details>");
  std::vector<std::size_t> order;
  // The positions must rise in this order, MD, PDF, PNG, TXT. A missing last entry would go
  // unnoticed here, but the check for the TXT button below catches it.
  for (std::string_view format : {"\"MD\"", "\"PDF\"", "\"PNG\"", "\"TXT\""}) order.push_back(options.find(format));
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_NE(options.find(R"(<button type="button" data-format="PDF" title="Save as PDF in the print dialog"><svg)"),
            std::string::npos);
  EXPECT_NE(options.find("</svg>TXT</button>"), std::string::npos);
}

// The licence texts stand inside an HTML comment, where a run of hyphens could end it early. Their
// rules are therefore written with spaces between the hyphens, "- - -", and new notices must be
// changed in the same way.
TEST(ReportPageTest, LicenceCommentHoldsBothNoticesWithoutDoubleHyphens) {
  const std::string page = page_with(kBody);
  const std::string opening = "</style><!-- Embedded font licenses\n";
  ASSERT_NE(page.find(opening), std::string::npos);
  const std::string notice = between(page, opening, "-->\n</head>");
  ASSERT_FALSE(notice.empty());
  EXPECT_EQ(notice.find("--"), std::string::npos);
  EXPECT_NE(notice.find("- - -"), std::string::npos);
  EXPECT_NE(notice.find("Plus Jakarta Sans"), std::string::npos);
  EXPECT_NE(notice.find("SIL OPEN FONT LICENSE Version 1.1"), std::string::npos);
  // Once for each font family, so neither notice can stand in for the other.
  EXPECT_EQ(count(notice, "SIL OPEN FONT LICENSE Version 1.1"), 2u);
}

TEST(ReportPageTest, CarriesTheSlicesOfBothFamiliesInTheirOrder) {
  const auto slices = report_font_slices();
  // Stops here if the number is different, because the checks below and in the next test use fixed
  // indexes.
  ASSERT_EQ(slices.size(), 105u);
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    bytes += slices[i].woff2.size();
    // Every WOFF2 file starts with these four bytes.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(slices[i].woff2.data()), 4), "wOF2") << i;
    // The first four slices belong to one family and the other 101 to the second.
    const bool jakarta = i < 4;
    EXPECT_NE(slices[i].rule_before_source.find(jakarta ? "'Plus Jakarta Sans Variable'" : "'Noto Sans SC Variable'"),
              std::string_view::npos)
        << i;
    // The two pieces of text must fit around the font's address: "@font-face", this text up to
    // "src: ", the url(), then the text after the source and a closing brace.
    EXPECT_TRUE(slices[i].rule_before_source.starts_with(" {")) << i;
    EXPECT_TRUE(slices[i].rule_before_source.ends_with("src: ")) << i;
    EXPECT_TRUE(slices[i].rule_after_source.starts_with(" format('woff2-variations');")) << i;
  }
  // Pins the total size of the font data, so replacing any font file with one of another size
  // means updating this number.
  EXPECT_EQ(bytes, 4559688u);
  // The ranges of the first slice, in order and with both ends included. Checking their number
  // first keeps the loop inside both lists.
  const std::vector<std::pair<char32_t, char32_t>> first{{0x460, 0x52f}, {0x1c80, 0x1c8a}, {0x20b4, 0x20b4},
                                                         {0x2de0, 0x2dff}, {0xa640, 0xa69f}, {0xfe2e, 0xfe2f}};
  ASSERT_EQ(slices[0].ranges.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(slices[0].ranges[i].first, first[i].first);
    EXPECT_EQ(slices[0].ranges[i].last, first[i].second);
  }
  EXPECT_EQ(slices[3].ranges[0].first, 0u);
  EXPECT_EQ(slices[3].ranges[0].last, 0xffu);
}

TEST(ReportPageTest, EmbedsTheSlicesWhoseRangesMeetTheShownText) {
  const auto slices = report_font_slices();
  // All slices that touch ASCII at any point. They are only candidates: a page should carry those
  // whose characters it really shows.
  std::set<std::size_t> ascii;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    if (covers(slices[i], 0, 0x7f)) ascii.insert(i);
  }
  const std::string ascii_page = page_with(kBody);
  const auto plain = embedded_slices(ascii_page);
  // The Latin slice of each family, and otherwise only the slices of Chinese characters that
  // also carry a few ASCII punctuation marks or letters the page shows.
  EXPECT_TRUE(plain.contains(3));
  EXPECT_TRUE(plain.contains(104));
  for (std::size_t i : plain) EXPECT_TRUE(ascii.contains(i)) << i;
  // Strictly fewer than the candidates, which proves that the choice looks at single characters
  // and not just at the ASCII block as a whole.
  EXPECT_LT(plain.size(), ascii.size());
  // Each font rule on the page is one that embedded_slices recognises, so none is written twice
  // and none is unknown.
  EXPECT_EQ(count(ascii_page, "@font-face"), plain.size());
  // The embedded data is the slice's own bytes.
  EXPECT_NE(ascii_page.find("@font-face" + std::string(slices[3].rule_before_source) + "url(data:font/woff2;base64," +
                            core::base64_encode(slices[3].woff2) + ")" + std::string(slices[3].rule_after_source) + "}"),
            std::string::npos);

  struct Case {
    std::string_view name;
    std::string_view text;
    char32_t point;
  };
  const Case cases[] = {
      {"Cyrillic", "Встреча", U'В'},
      {"Cyrillic extended", "Ѡ", U'Ѡ'},
      {"Chinese", "会议纪要", U'纪'},
      {"Vietnamese", "Cuộc họp", U'ộ'},
  };
  for (const auto& c : cases) {
    // Starts from the baseline, because the toolbar and the footer need their usual slices
    // whatever the body says.
    std::set<std::size_t> expected = plain;
    for (std::size_t i = 0; i < slices.size(); ++i) {
      if (covers(slices[i], c.point, c.point)) expected.insert(i);
    }
    // Makes sure the character needs a slice the plain page lacks; otherwise the case would prove
    // nothing.
    EXPECT_GT(expected.size(), plain.size()) << c.name;
    const std::string body = "<main><h1>" + std::string(c.text) + "</h1></main>";
    const auto embedded = embedded_slices(page_with(body));
    // Tests only that the needed slices are there. The other characters of the text may well bring
    // in more, as in the Chinese case, where one of four characters is looked up.
    for (std::size_t i : expected) EXPECT_TRUE(embedded.contains(i)) << c.name << " slice " << i;
  }

  // The title, the share button and the summary-source meta do not take part in the choice.
  const std::string titled = build_report_page("会议", "zh-CN", kBody, context());
  EXPECT_EQ(embedded_slices(add_summary_source_meta(add_share_button(titled, "id", "会议"), "会议")), plain);
}

TEST(ReportPageTest, DetailsTemplateShowsTheMeetingTimeOnlyWhenItParses) {
  struct Case {
    std::string_view meeting_time;
    std::string_view paragraph;  // empty: none
  };
  const Case cases[] = {
      {"2026-12-14T09:30:00+01:00",
       R"(<p class="report-meeting-time">Meeting: <time datetime="2026-12-14T09:30:00+01:00">2026-12-14T09:30:00+01:00</time></p>)"},
      {"2026-12-14T08:30:00.120Z",
       R"(<p class="report-meeting-time">Meeting: <time datetime="2026-12-14T08:30:00.120+00:00">2026-12-14T08:30:00.120+00:00</time></p>)"},
      {"14 Dec 2026 09:30", ""},
      {"", ""},
      {"2026-12-14", ""},
  };
  const std::string footer =
      R"(<footer class="report-footer">Created by <a href="https://quorvil.app">Quorvil</a> · )"
      R"(<time id="report-created" datetime="2026-12-14T08:00:00+00:00">2026-12-14T08:00:00+00:00</time></footer></template>)";
  for (const auto& c : cases) {
    const std::string page = page_with(kBody, context("en", std::string(c.meeting_time)));
    // Takes everything from the template's start to the body, closing tag included, so the
    // comparison below would notice any extra markup.
    const std::string details = between(page, R"(<template id="report-details" lang="en">)", "<main>");
    if (c.paragraph.empty()) {
      EXPECT_EQ(details, footer) << c.meeting_time;
    } else {
      EXPECT_EQ(details, std::string(c.paragraph) + footer) << c.meeting_time;
    }
  }
}

// Language codes must match exactly, upper and lower case included: "zh-CN" has its own labels,
// while "zh-cn" and "pt" get the English ones.
TEST(ReportPageTest, LabelsFollowTheInterfaceLanguageExactly) {
  struct Case {
    std::string_view language;
    std::string_view download;
    std::string_view created_by;
  };
  const Case cases[] = {
      {"de", "Herunterladen", "Mit <a href=\"https://quorvil.app\">Quorvil</a> erstellt"},
      {"zh-CN", "下载", "由 <a href=\"https://quorvil.app\">Quorvil</a> 创建"},
      {"ko", "다운로드", "<a href=\"https://quorvil.app\">Quorvil</a>로 생성됨"},
      {"pt", "Download", "Created by <a href=\"https://quorvil.app\">Quorvil</a>"},
      {"zh-cn", "Download", "Created by <a href=\"https://quorvil.app\">Quorvil</a>"},
  };
  for (const auto& c : cases) {
    // Two labels are compared with fixed words. The others are only checked to reach the page just
    // as the table holds them.
    const auto& labels = report_page_labels(c.language);
    const std::string page = page_with(kBody, context(std::string(c.language)));
    EXPECT_EQ(labels.download, c.download) << c.language;
    EXPECT_NE(page.find(std::string(R"(<summary id="download" aria-label=")") + std::string(c.download) + R"(" title=")" +
                        std::string(c.download) + "\">"),
              std::string::npos)
        << c.language;
    EXPECT_NE(page.find(std::string(R"(title=")") + std::string(labels.print_hint) + "\"><svg"), std::string::npos)
        << c.language;
    EXPECT_NE(page.find(std::string(R"(data-error=")") + std::string(labels.export_error) + "\"></p>"), std::string::npos)
        << c.language;
    // This label contains a link, so it has to go into the page as markup and not be escaped.
    EXPECT_NE(page.find(std::string(R"(<footer class="report-footer">)") + std::string(c.created_by) + " · "),
              std::string::npos)
        << c.language;
    // The label brings its own separator, so the time element follows it directly.
    EXPECT_NE(page.find(std::string(R"(<p class="report-meeting-time">)") + std::string(labels.meeting) + "<time"),
              std::string::npos)
        << c.language;
  }
  // Labels stand as they are, their apostrophes unescaped.
  EXPECT_NE(page_with(kBody, context("fr")).find("d’exporter"), std::string::npos);
}

TEST(ReportPageTest, ShareButtonLinksBackToTheReportOnce) {
  // Contains a space, a slash and a question mark, which would break the link if they stood in it
  // as they are. The id is therefore encoded with the URL form of base64, without padding.
  const std::string meeting_id = "Weekly sync/2026?";
  const std::string report_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // The page's language is "de" and the interface language "en". The button gets its German label
  // from the page, not from the context.
  const std::string page = build_report_page("Sync", "de", kBody, context());
  const std::string shared = add_share_button(page, report_id, meeting_id);
  const std::string link = "quorvil://publish-report/" + report_id + "/" + core::base64url_encode_unpadded(meeting_id);
  const std::string button = R"(<span class="toolbar-action"><a id="share-report" href=")" + link +
                             R"(" aria-label="Visuellen Bericht teilen"><svg aria-hidden="true")";
  const auto at = shared.find(button);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(shared.find(R"(</svg></a><span class="toolbar-hint" aria-hidden="true">Visuellen Bericht teilen</span></span>)"
                        R"(<p role="status" id="status")"),
            std::string::npos);
  // Everything before the button is unchanged, and the next line checks that the part from the
  // status paragraph on has kept its length. Together they show that the edit only inserts.
  EXPECT_EQ(shared.substr(0, at), page.substr(0, at));
  EXPECT_EQ(shared.size() - shared.find(R"(<p role="status")"), page.size() - page.find(R"(<p role="status")"));
  // A page that already has the button comes back as it is, even for other ids, so the first link
  // stays.
  EXPECT_EQ(add_share_button(shared, "another", "other"), shared);

  // Only a language of a listed row gets its own label.
  struct Case {
    std::string_view page_language;
    std::string_view label;
  };
  const Case cases[] = {{"pt-BR", "Compartilhar relatório visual"}, {"pt", "Share visual report"},
                        {"zh-HK", "分享圖文總結"}, {"ja", "ビジュアルレポートを共有"}, {"xx-YYY", "Share visual report"}};
  for (const auto& c : cases) {
    const std::string other = add_share_button(build_report_page("Sync", c.page_language, kBody, context()), report_id, "m");
    EXPECT_NE(other.find(std::string("aria-label=\"") + std::string(c.label) + "\"><svg"), std::string::npos)
        << c.page_language;
  }
  // This page names German but doesn't begin with the report's own opening, so its language isn't
  // used and the label falls back to English.
  const std::string foreign = "<html lang=\"de\"><body><p role=\"status\" id=\"status\"></p></body></html>";
  EXPECT_NE(add_share_button(foreign, report_id, "m").find("aria-label=\"Share visual report\""), std::string::npos);
}

TEST(ReportPageTest, SummarySourceMetaFollowsTheFirstMarkerOnly) {
  const std::string page = page_with(kBody);
  const std::string tied = add_summary_source_meta(page, "abc123");
  EXPECT_NE(tied.find(R"(content="9"><meta name="quorvil-summary-source" content="abc123"><meta http-equiv=)"),
            std::string::npos);
  // The page grows by exactly the length of the meta, so nothing else was touched.
  EXPECT_EQ(tied.size(), page.size() + std::string(R"(<meta name="quorvil-summary-source" content="abc123">)").size());

  const std::string older = R"(<head><meta name="quorvil-structured-summary" content="8"></head>)";
  // Without the current marker there is no place for the key, and the page comes back unchanged
  // instead of failing. A caller that needs the key must look for it.
  EXPECT_EQ(add_summary_source_meta(older, "abc123"), older);

  const std::string marker(kReportPageMarker);
  // The second marker stands in the body, where it could just as well be part of the report's
  // text, so only the first one gets a key.
  const std::string twice = "<head>" + marker + "<body>" + marker + "</body>";
  EXPECT_EQ(add_summary_source_meta(twice, "k"),
            "<head>" + marker + R"(<meta name="quorvil-summary-source" content="k">)" + "<body>" + marker + "</body>");
}

TEST(ReportPageTest, EscapesTheFiveMarkupCharacters) {
  // Each character is escaped once. If the ampersand were replaced after the others, "<" would end
  // up as "&amp;lt;".
  EXPECT_EQ(core::escape_html("&<>\"'"), "&amp;&lt;&gt;&quot;&#39;");
}

// Fractions are written with none, three, six or nine digits, whichever is the fewest that loses
// nothing: .5 becomes .500, .120000 becomes .120, and .000 disappears. The offset is kept, so the
// time is shown as local time again.
TEST(ReportTimeTest, WritesTheFewestFractionDigitsAndTheOffset) {
  using std::chrono::nanoseconds;
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  // Some rows test more than digits. The 1969 time lies one millisecond before the epoch, where
  // rounding towards zero would give the wrong second. The leap day at 23:00 with offset -01:00 is
  // already 1 March in UTC, and must be written back as 29 February.
  const Case cases[] = {
      {"2026-12-14T09:30:00Z", "2026-12-14T09:30:00+00:00"},
      {"2026-12-14t09:30:00z", "2026-12-14T09:30:00+00:00"},
      {"2026-12-14T09:30:00.5+01:00", "2026-12-14T09:30:00.500+01:00"},
      {"2026-12-14T09:30:00.000001-05:30", "2026-12-14T09:30:00.000001-05:30"},
      {"2026-12-14T09:30:00.000000001+00:00", "2026-12-14T09:30:00.000000001+00:00"},
      {"2026-12-14T09:30:00.120000+00:00", "2026-12-14T09:30:00.120+00:00"},
      {"2026-12-14T09:30:00.000+00:00", "2026-12-14T09:30:00+00:00"},
      {"1969-12-31T23:59:59.999-00:00", "1969-12-31T23:59:59.999+00:00"},
      {"2024-02-29T23:00:00-01:00", "2024-02-29T23:00:00-01:00"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_offset_date_time(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(format_offset_date_time(*parsed), c.written) << c.text;
  }
  // The offset is taken off when the instant is worked out: 10:30 at +01:00 and 09:30 in UTC are
  // the same moment.
  EXPECT_EQ(parse_offset_date_time("2026-12-14T10:30:00+01:00")->instant,
            parse_offset_date_time("2026-12-14T09:30:00Z")->instant);

  // Each text breaks one rule: a day that doesn't exist, a space for the "T", no offset, hour 24,
  // second 60, a point without digits, ten fraction digits, an offset without a colon, a trailing
  // space, a month with one digit, and a leading sign. Nothing is rounded or trimmed to make it
  // fit.
  for (std::string_view refused :
       {"2026-02-30T09:30:00Z", "2026-12-14 09:30:00Z", "2026-12-14T09:30:00", "2026-12-14T24:00:00Z",
        "2026-12-14T09:30:60Z", "2026-12-14T09:30:00.Z", "2026-12-14T09:30:00.1234567890Z",
        "2026-12-14T09:30:00+0100", "2026-12-14T09:30:00+01:00 ", "2026-1-14T09:30:00Z", "+2026-12-14T09:30:00Z"}) {
    EXPECT_FALSE(parse_offset_date_time(refused)) << refused;
  }
}

}  // namespace
}  // namespace quorvil::templates
