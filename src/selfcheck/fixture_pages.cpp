/*
 * Builds one synthetic HTML page and decides, request by request, whether a private scheme may
 * show it. A fixed table ties each scheme to its address, window, cases and header differences,
 * and the lookups and the answer all read from that table. The page is derived from the same
 * marker pattern the frame detection tests against, so the two agree without a second copy of the
 * grid.
 */
#include "selfcheck/fixture_pages.h"

#include <fmt/format.h>

#include "selfcheck/fixture_marker.h"

namespace quorvil::selfcheck {
namespace {

// Inline style has to stay allowed because the page carries its rules in a style element. The
// marker is inline SVG, which is markup and not a load, so it shows although everything else is
// denied.
constexpr std::string_view kPagePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; script-src 'none'; connect-src 'none'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
constexpr std::string_view kPageType = "text/html; charset=utf-8";

struct SchemeRules {
  std::string_view name;
  std::string_view address;
  std::string_view window_label;
  UiCheckCase cases[2];  // the visual case has only one: it stands twice
  // Used for the 404 answer only; the page itself goes out as kPageType under every scheme.
  std::string_view not_found_type;
  bool nosniff;
};

// The enum value is the index, so the rows must stand in the order of FixtureScheme: RecordingUi
// is 1 and takes the second row. The table is static, which keeps the returned reference and its
// views valid.
const SchemeRules& rules_of(FixtureScheme scheme) {
  static const SchemeRules kRules[] = {
      {"quorvil-whole-monitor", "quorvil-whole-monitor://localhost/fixture", "whole-monitor-marker",
       {UiCheckCase::WholeMonitor, UiCheckCase::WholeMonitorSystem}, "text/html; charset=utf-8", false},
      {"quorvil-recording-ui", "quorvil-recording-ui://localhost/fixture", "recording-ui-fixture",
       {UiCheckCase::RecordingUi, UiCheckCase::RecordingUiSystem}, "text/plain", true},
      {"quorvil-native-visual", "quorvil-native-visual://localhost/fixture", "native-visual-fixture",
       {UiCheckCase::CaptureVisual, UiCheckCase::CaptureVisual}, "text/plain; charset=utf-8", true},
  };
  return kRules[static_cast<int>(scheme)];
}

// One digit a square, lowest bit first: the pattern ends in hex 15, so the text begins 10101000.
std::string marker_grid() {
  std::string grid;
  for (int square = 0; square < kFixtureMarkerSide * kFixtureMarkerSide; ++square) {
    grid += fixture_marker_bit(square) ? '1' : '0';
  }
  return grid;
}

// One line of squares to a row of the grid.
std::string marker_squares() {
  // Eight squares of 16 fill the 128 by 128 view box exactly. Detection accepts cells of 8 to 64
  // pixels, which leaves room for display scaling from half to four times.
  constexpr int kSquare = 16;
  std::string squares;
  for (int row = 0; row < kFixtureMarkerSide; ++row) {
    for (int column = 0; column < kFixtureMarkerSide; ++column) {
      // Square 10, for example, is row 1, column 2: it is drawn at x 32, y 16, and its bit is set,
      // so it is magenta.
      const bool set = fixture_marker_bit(row * kFixtureMarkerSide + column);
      squares += fmt::format(R"(<rect x="{}" y="{}" width="{}" height="{}" fill="{}"/>)", column * kSquare,
                             row * kSquare, kSquare, kSquare,
                             set ? kFixtureMarkerSetColour : kFixtureMarkerClearColour);
    }
    squares += '\n';
  }
  return squares;
}

// The marker starts at 24 and is 128 high, so it ends at 152; the text begins at 184 and does not
// cover any square.
std::string build_fixture_page() {
  return R"(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<title>Quorvil synthetic visual acceptance</title>
<style>
html,body{margin:0;width:100%;height:100%;overflow:hidden;background:#fff;color:#111;font-family:Arial,sans-serif}
#marker{position:absolute;left:24px;top:24px}
#text{position:absolute;left:24px;right:24px;top:184px}
h1{margin:0;font-size:30px}
p{margin:10px 0;font-size:34px;font-weight:bold;color:#083b8a}
small{font-size:16px}
</style>
</head>
<body>
<svg id="marker" width="128" height="128" viewBox="0 0 128 128" aria-hidden="true" data-grid=")" +
         marker_grid() + "\">\n" + marker_squares() + R"(</svg>
<div id="text">
<h1>PROJECT ATLAS FINAL PLAN</h1>
<p>42 completed tasks</p>
<small>Disposable synthetic acceptance fixture. No personal content.</small>
</div>
</body>
</html>
)";
}

}  // namespace

std::string_view fixture_scheme_name(FixtureScheme scheme) { return rules_of(scheme).name; }

// Cases that show no fixture page match no row and give nullopt.
std::optional<FixtureScheme> fixture_scheme_of(UiCheckCase which) {
  for (auto scheme : {FixtureScheme::WholeMonitor, FixtureScheme::RecordingUi, FixtureScheme::NativeVisual}) {
    const auto& cases = rules_of(scheme).cases;
    if (which == cases[0] || which == cases[1]) return scheme;
  }
  return std::nullopt;
}

// Built on the first call and kept for the rest of the program, so the reference stays valid.
const std::string& fixture_page() {
  static const std::string page = build_fixture_page();
  return page;
}

shell::SchemeResponse answer_fixture_request(FixtureScheme scheme, std::optional<UiCheckCase> running,
                                             const shell::SchemeRequest& request) {
  const SchemeRules& rules = rules_of(scheme);
  // The address is compared whole, so a query string or a trailing slash already gives 404.
  // `running` is tested before it is dereferenced, since no case may be active.
  const bool served = request.window_label == rules.window_label && running && fixture_scheme_of(*running) == scheme &&
                      request.method == "GET" && request.url == rules.address;
  shell::SchemeResponse response;
  response.status = served ? 200 : 404;
  response.body = served ? fixture_page() : "Not found";
  response.headers.emplace_back("Content-Type", served ? kPageType : rules.not_found_type);
  response.headers.emplace_back("Content-Security-Policy", kPagePolicy);
  // Keeps a page served during the case from being replayed out of a cache after the case has
  // ended.
  response.headers.emplace_back("Cache-Control", "no-store");
  if (rules.nosniff) response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

shell::PrivateScheme fixture_private_scheme(FixtureScheme scheme,
                                            std::function<std::optional<UiCheckCase>()> running) {
  // The closure owns `running` and calls it at each request, so the scheme can be registered
  // before a case starts. It must hold a callable, as an empty std::function throws when called.
  return shell::PrivateScheme{std::string(fixture_scheme_name(scheme)),
                              [scheme, running = std::move(running)](const shell::SchemeRequest& request) {
                                return answer_fixture_request(scheme, running(), request);
                              }};
}

}  // namespace quorvil::selfcheck
