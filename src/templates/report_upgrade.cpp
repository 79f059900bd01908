/*
 * Rebuilds a stored report page in the present format while keeping its title, language and main
 * content. upgrade_report_page first decides whether the page is already current, then slices the
 * three kept parts out of the markup with between and hands them to build_report_page. How much of
 * the content is changed on the way depends on the version marker the page carries: the older the
 * format, the more steps run. The helpers work on plain text and not on a parsed document, so they
 * depend on the exact spelling of the tags they look for.
 */
#include "templates/report_upgrade.h"

#include <re2/re2.h>

#include <algorithm>
#include <vector>

#include "core/html_escape.h"
#include "templates/meeting_overview.h"

namespace quorvil::templates {
namespace {

constexpr std::string_view kAssigneeAt = R"(<span class="assignee-at">@</span>)";
constexpr std::string_view kActionsJoint = R"(</ul><ul class="actions">)";

// The closing quote and bracket belong to the searched text, so looking for version 3 does not
// match a page marked 30.
std::string marker(int version) {
  return R"(<meta name="quorvil-structured-summary" content=")" + std::to_string(version) + R"(">)";
}

bool carries(std::string_view page, int version) { return page.find(marker(version)) != std::string_view::npos; }

// The text between the first `open` and the next `close` after it.
std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close) {
  const auto start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  // The search for the end starts behind the opening text, so a closing text that also occurs
  // inside the opening one is not taken. For "<title>A</title>" start is 0 and end is 8, which
  // gives the one character at 7.
  const auto end = text.find(close, start + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(start + open.size(), end - start - open.size());
}

// Searching resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, because an empty text is found at each position and
// the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Pages before format 3: time-range sub-headings and split action lists, and a brand line.
void clean_oldest_content(std::string& content) {
  static const re2::RE2 kTimeRange(R"(<h4>[0-9]+–[0-9]+</h4>(<ul class="actions">))");
  // The headings have to go before the joints. "</ul><h4>0–5</h4><ul class="actions">" first
  // becomes "</ul><ul class="actions">", which the next step removes so that the two lists run on
  // as one. In the other order that joint would stay.
  re2::RE2::GlobalReplace(&content, kTimeRange, R"(\1)");
  replace_all(content, kActionsJoint, "");
  constexpr std::string_view kBranded = R"(<header><span class="brand">Quorvil</span>)";
  if (const auto at = content.find(kBranded); at != std::string::npos) content.replace(at, kBranded.size(), "<header>");
}

}  // namespace

std::optional<std::string> regroup_legacy_action_section(std::string_view content) {
  const auto last = content.rfind("<section>");
  constexpr std::string_view kClose = "</section>";
  // ends_with is tested before the subtraction below it, so the content is known to be at least as
  // long as the closing tag and the unsigned difference cannot wrap. The 9 here and below is the
  // length of "<section>".
  if (last == std::string_view::npos || !content.ends_with(kClose) ||
      last + 9 > content.size() - kClose.size()) {
    return std::nullopt;
  }
  const std::string_view inner = content.substr(last + 9, content.size() - kClose.size() - last - 9);
  if (inner.find(R"(<ul class="actions">)") == std::string_view::npos) return std::nullopt;

  struct Group {
    std::string_view heading;
    std::string_view rest;
    std::optional<std::string_view> assignee;
  };
  std::vector<Group> groups;
  auto at = inner.find("<h3>");
  // With no "<h3>" the head is the whole inner text and there are no groups, so the section comes
  // out as it went in.
  const std::string_view head = inner.substr(0, at);
  while (at != std::string_view::npos) {
    const auto next = inner.find("<h3>", at + 4);
    const std::string_view part = inner.substr(at + 4, next == std::string_view::npos ? std::string_view::npos : next - at - 4);
    const auto close = part.find("</h3>");
    // One unclosed heading gives up the whole regrouping, so the caller keeps the content as it
    // was.
    if (close == std::string_view::npos) return std::nullopt;
    Group group{part.substr(0, close), part.substr(close + 5), std::nullopt};
    // Both spellings of an assignee heading are accepted, with the "@" in a span or plain, and are
    // written back in the span form. The assignee is the text behind the mark; even when that is
    // empty the optional is set and the group counts as named.
    if (group.heading.size() > 33 && group.heading.starts_with(kAssigneeAt)) {
      group.assignee = group.heading.substr(kAssigneeAt.size());
    } else if (group.heading.starts_with("@")) {
      group.assignee = group.heading.substr(1);
    }
    groups.push_back(group);
    at = next;
  }
  // The partition is stable, so groups keep their order within each half: Budget, @Bo, Venue, @Al
  // becomes @Bo, @Al, Budget, Venue.
  std::stable_partition(groups.begin(), groups.end(), [](const Group& group) { return group.assignee.has_value(); });
  const bool any_named = std::any_of(groups.begin(), groups.end(), [](const Group& g) { return g.assignee.has_value(); });

  std::string out(content.substr(0, last));
  out += "<section>";
  out += head;
  for (const auto& group : groups) {
    // Headings of unassigned groups are written only when some group has an assignee. Otherwise
    // they are dropped and their lists follow one another without headings.
    if (group.assignee) {
      out += "<h3>" + std::string(kAssigneeAt) + std::string(*group.assignee) + "</h3>";
    } else if (any_named) {
      out += "<h3>" + std::string(group.heading) + "</h3>";
    }
    out += group.rest;
  }
  return out + std::string(kClose);
}

std::optional<std::string> upgrade_report_page(std::string_view page, std::string_view summary_text,
                                               const ReportPageContext& context) {
  const std::string current = marker(9);
  const bool version_nine = page.size() == current.size() ? page == current : page.find(current) != std::string_view::npos;
  // A version 9 page counts as current only if its details template also names the present
  // interface language, so a change of ui_language alone leads to a rebuild.
  const std::string details = R"(<template id="report-details" lang=")" + core::escape_html(context.ui_language) + R"(">)";
  if (version_nine && page.find(details) != std::string_view::npos) return std::nullopt;

  if (!page.starts_with(kReportPageOpening)) return std::nullopt;
  // These are views into page, taken as raw markup with escapes left as they are, so page has to
  // outlive the call to build_report_page.
  const auto language = between(page, kReportPageOpening, "\"");
  const auto title = between(page, "<title>", "</title>");
  const auto body = between(page, "<main>", "</main>");
  if (!language || !title || !body) return std::nullopt;

  std::string content(*body);
  // Content from version 5 on is carried over untouched. Version 4 only gains the overview,
  // version 3 is also regrouped, and a page with none of the markers 3 to 9 is cleaned first as
  // well.
  constexpr int kContentKeptFrom[] = {9, 8, 7, 6, 5};
  const bool kept = std::any_of(std::begin(kContentKeptFrom), std::end(kContentKeptFrom),
                                [&](int version) { return carries(page, version); });
  if (!kept) {
    const bool four = carries(page, 4);
    if (!four && !carries(page, 3)) clean_oldest_content(content);
    if (!four) {
      // The regrouped text is a string of its own, so it can replace the content it was read from.
      // On nullopt the content stays as it is.
      if (auto regrouped = regroup_legacy_action_section(content)) content = std::move(*regrouped);
    }
    if (auto overview = extract_meeting_overview(summary_text)) {
      // The 5 is the length of "</h1>", which puts the overview after the title but still inside
      // the header. Content without this exact pair of tags goes on without an overview.
      if (const auto at = content.find("</h1></header>"); at != std::string::npos) content.insert(at + 5, *overview);
    }
  }
  return build_report_page(*title, *language, "<main>" + content + "</main>", context);
}

}  // namespace quorvil::templates
