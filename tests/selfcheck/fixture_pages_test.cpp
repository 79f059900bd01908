/*
 * Checks the synthetic page that shows the marker and the three private schemes that serve it. The
 * page is compared with its golden text, then its squares are read back and matched to
 * kFixtureMarkerPattern, whose lowest bit is the top left square. Each scheme is then asked for
 * the page: the exact address, requested with GET by the scheme's own window while its case runs,
 * gets the page, and the other requests tried get a 404 under the same policy. The last test walks
 * through the check cases and fixes which scheme, if any, belongs to each.
 */
#include "selfcheck/fixture_pages.h"

#include <gtest/gtest.h>

#include <bit>
#include <regex>

#include "support/golden_text.h"
#include "selfcheck/fixture_marker.h"

namespace quorvil::selfcheck {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Sent with refusals as well as with the page. The two literals join into one string that is
// compared exactly, so the space at the end of the first one counts.
constexpr const char* kPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; script-src 'none'; connect-src 'none'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

TEST(FixturePagesTest, ThePageDrawsTheMarkerItsGridNamesAndTheTwoLines) {
  const std::string& page = fixture_page();
  // The size is fixed here as well as through the golden text, so a deliberate edit of the page
  // has to change both.
  EXPECT_EQ(page.size(), 4594u);
  EXPECT_EQ(page, testing::golden_text("selfcheck/fixture_page.html", page));

  std::smatch grid;
  ASSERT_TRUE(std::regex_search(page, grid, std::regex(R"re(data-grid="([01]{64})")re")));
  std::string expected_grid;
  for (int square = 0; square < 64; ++square) {
    // Character n of the grid is bit n of the pattern, lowest bit first, so the text reads in the
    // opposite order to the number written in binary.
    expected_grid += ((kFixtureMarkerPattern >> square) & 1) ? '1' : '0';
  }
  EXPECT_EQ(grid[1], expected_grid);
  EXPECT_EQ(expected_grid[0], '1');

  // Square by square, row by row from the top left.
  const std::regex square(R"re(<rect x="(\d+)" y="(\d+)" width="16" height="16" fill="(#[0-9a-f]{6})"/>)re");
  int index = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), square); it != std::sregex_iterator(); ++it, ++index) {
    SCOPED_TRACE(index);
    // The column is the remainder by 8 and the row the quotient, each 16 units wide. Square 10
    // stands at x = 2 × 16 = 32 and y = 1 × 16 = 16.
    EXPECT_EQ(std::stoi((*it)[1]), index % 8 * 16);
    EXPECT_EQ(std::stoi((*it)[2]), index / 8 * 16);
    EXPECT_EQ((*it)[3], expected_grid[index] == '1' ? "#e900d4" : "#12d93c");
  }
  // Without this count the loop would also pass on a page where no square matched the expression.
  EXPECT_EQ(index, 64);
  EXPECT_EQ(std::popcount(kFixtureMarkerPattern),
            static_cast<int>(std::count(expected_grid.begin(), expected_grid.end(), '1')));

  for (const char* text : {"<title>Quorvil synthetic visual acceptance</title>", "<h1>PROJECT ATLAS FINAL PLAN</h1>",
                           "<p>42 completed tasks</p>",
                           "<small>Disposable synthetic acceptance fixture. No personal content.</small>",
                           R"(width="128" height="128" viewBox="0 0 128 128" aria-hidden="true")"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(FixturePagesTest, EachSchemeServesItsOneAddressToItsWindowWhileItsCaseRuns) {
  // What differs between the schemes: the window label and the running case they answer to, and
  // the headers of their answers. The type applies to refusals only, while the nosniff header goes
  // on both kinds of answer.
  struct Scheme {
    FixtureScheme scheme;
    const char* name;
    const char* label;
    UiCheckCase running;
    const char* not_found_type;
    bool nosniff;
  };
  const Scheme schemes[] = {
      {FixtureScheme::WholeMonitor, "quorvil-whole-monitor", "whole-monitor-marker", UiCheckCase::WholeMonitorSystem,
       "text/html; charset=utf-8", false},
      {FixtureScheme::RecordingUi, "quorvil-recording-ui", "recording-ui-fixture", UiCheckCase::RecordingUi,
       "text/plain", true},
      {FixtureScheme::NativeVisual, "quorvil-native-visual", "native-visual-fixture", UiCheckCase::CaptureVisual,
       "text/plain; charset=utf-8", true},
  };
  for (const auto& s : schemes) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(fixture_scheme_name(s.scheme), s.name);
    const std::string address = std::string(s.name) + "://localhost/fixture";
    // The lists are compared in order, so the order here is part of what is tested, with the
    // nosniff header last where there is one.
    auto headers = [&](const char* type) {
      Headers expected = {{"Content-Type", type}, {"Content-Security-Policy", kPolicy}, {"Cache-Control", "no-store"}};
      if (s.nosniff) expected.emplace_back("X-Content-Type-Options", "nosniff");
      return expected;
    };

    // The running case is handed over as a function, not as a value, so the scheme can ask for it
    // when a request comes.
    const auto private_scheme = fixture_private_scheme(s.scheme, [&] { return std::optional(s.running); });
    EXPECT_EQ(private_scheme.name, s.name);
    auto served = private_scheme.answer({s.label, "GET", address});
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, fixture_page());
    EXPECT_EQ(served.headers, headers("text/html; charset=utf-8"));

    struct Refused {
      const char* what;
      std::optional<UiCheckCase> running;
      std::string label, method, url;
    };
    // Each row spoils one thing in a request that would otherwise be served. The bare "?" and the
    // closing slash show that the address must match as a whole, not merely lead to the same path.
    const Refused refused[] = {
        {"from the main window", s.running, "main", "GET", address},
        {"with a query", s.running, s.label, "GET", address + "?a=1"},
        {"with an empty query", s.running, s.label, "GET", address + "?"},
        {"with a fragment", s.running, s.label, "GET", address + "#top"},
        {"another path", s.running, s.label, "GET", std::string(s.name) + "://localhost/fixture/"},
        {"another host", s.running, s.label, "GET", std::string(s.name) + "://127.0.0.1/fixture"},
        {"HEAD", s.running, s.label, "HEAD", address},
        {"POST", s.running, s.label, "POST", address},
        {"no case running", std::nullopt, s.label, "GET", address},
        {"a recording case running", UiCheckCase::RecordingMix, s.label, "GET", address},
        {"the session case running", UiCheckCase::CaptureSession, s.label, "GET", address},
    };
    // The refusals go straight to the answering function, which takes the running case as a value;
    // that makes "no case running" a plain nullopt.
    for (const auto& r : refused) {
      SCOPED_TRACE(r.what);
      auto answer = answer_fixture_request(s.scheme, r.running, {r.label, r.method, r.url});
      EXPECT_EQ(answer.status, 404);
      EXPECT_EQ(answer.body, "Not found");
      EXPECT_EQ(answer.headers, headers(s.not_found_type));
    }
  }
  // Another scheme's case and window, each scheme's own address.
  EXPECT_EQ(answer_fixture_request(FixtureScheme::RecordingUi, UiCheckCase::WholeMonitor,
                                   {"recording-ui-fixture", "GET", "quorvil-recording-ui://localhost/fixture"})
                .status,
            404);
  // The case and the window are right for this scheme, and only the address belongs to another
  // one.
  EXPECT_EQ(answer_fixture_request(FixtureScheme::WholeMonitor, UiCheckCase::WholeMonitor,
                                   {"whole-monitor-marker", "GET", "quorvil-recording-ui://localhost/fixture"})
                .status,
            404);
}

TEST(FixturePagesTest, OnlyTheScreenCaptureCasesHaveAScheme) {
  // Casting the position to a case relies on the names being listed in the order of the
  // enumerators.
  for (std::size_t number = 0; number < kUiCheckCaseNames.size(); ++number) {
    const auto which = static_cast<UiCheckCase>(number);
    SCOPED_TRACE(ui_check_case_name(which));
    // Stays empty for a case not named below, so a newly added case is expected to have no scheme
    // until it is listed here.
    std::optional<FixtureScheme> expected;
    if (which == UiCheckCase::WholeMonitor || which == UiCheckCase::WholeMonitorSystem) {
      expected = FixtureScheme::WholeMonitor;
    } else if (which == UiCheckCase::RecordingUi || which == UiCheckCase::RecordingUiSystem) {
      expected = FixtureScheme::RecordingUi;
    } else if (which == UiCheckCase::CaptureVisual) {
      expected = FixtureScheme::NativeVisual;
    }
    EXPECT_EQ(fixture_scheme_of(which), expected);
  }
}

}  // namespace
}  // namespace quorvil::selfcheck
