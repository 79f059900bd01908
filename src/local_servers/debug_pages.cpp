/*
 * Picks a view from the request's path and builds it from the stores on each call, keeping no
 * state between requests. debug_view sends the listing paths to sessions_page and a path with a
 * session id to session_view, which filters the account's artifacts and writes them as a table or
 * as JSON. Store failures leave as a JSON error with status 500, even where a page was asked for.
 */
#include "local_servers/debug_pages.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <vector>

#include "artifacts/artifact_store.h"
#include "core/html_escape.h"
#include "sessions/session_listing.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"

namespace quorvil::local_servers {
namespace {

namespace net = core::net;

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kNotFound = "Not found. Use /debug/sessions or /debug/session/<session_id>";
constexpr std::string_view kStyle =
    "body { font-family: Arial, sans-serif; padding: 20px; background: #f6f7f9; }h1 { margin: 0 0 8px 0; }.meta { "
    "color: #666; margin-bottom: 16px; }table { border-collapse: collapse; width: 100%; background: #fff; }th, td { "
    "border: 1px solid #e1e3e8; padding: 8px 10px; text-align: left; }th { background: #f0f2f5; }a { color: #0b5fff; "
    "text-decoration: none; }";

// Inserts its arguments as they are, so callers must escape stored text first. The style comes in
// as an argument because its braces would be read as placeholders inside the format string.
std::string page(std::string_view title, std::string_view style, std::string_view body) {
  return fmt::format(
      "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Quorvil {}</title>\n"
      "<style>{}</style>\n</head>\n<body>\n{}</body>\n</html>\n",
      title, style, body);
}

net::HttpServerResponse html(std::string body) { return net::HttpServerResponse::text(200, std::move(body), std::string(kHtml)); }

net::HttpServerResponse sessions_page() {
  const auto root = storage::resolve_sessions_root();
  auto listed = sessions::list_session_metadata(root, std::nullopt);
  if (!listed) return debug_json_response(500, {{"error", "Failed to list sessions: " + listed.error().message()}});
  std::string rows;
  for (const auto& meeting : *listed) {
    // Escaped once and used both in the link's attribute and as the cell's text.
    const std::string id = core::escape_html(meeting.id);
    rows += fmt::format("<tr><td><a href=\"/debug/session/{}\">{}</a></td><td>{}</td><td>{}</td></tr>\n", id, id,
                        core::escape_html(meeting.name), core::escape_html(meeting.created_at));
  }
  const std::string body = fmt::format(
      "<h1>Sessions</h1>\n<div class=\"meta\">Store: {}</div>\n<table>\n"
      "<tr><th>Session ID</th><th>Name</th><th>Created</th></tr>\n{}</table>\n",
      core::escape_html(storage::scoped_sessions_root_or_unscoped(root).string()), rows);
  return html(page("Debug Sessions", kStyle, body));
}

std::string_view type_display_name(artifacts::ArtifactType type) {
  using artifacts::ArtifactType;
  switch (type) {
    case ArtifactType::Transcript: return "Transcript";
    case ArtifactType::MeetingSummary: return "MeetingSummary";
    case ArtifactType::TodoList: return "TodoList";
    case ArtifactType::UserInstruction: return "UserInstruction";
    case ArtifactType::FileDiff: return "FileDiff";
    case ArtifactType::FileSnapshot: return "FileSnapshot";
    case ArtifactType::ExecutionResult: return "ExecutionResult";
    case ArtifactType::Legacy: return "Legacy";
  }
  // Reached by a value that matches no enumerator; without it the function would end without a
  // result.
  return "Legacy";
}

// Every status other than Valid is shown as Legacy.
std::string_view status_display_name(artifacts::ArtifactStatus status) {
  return status == artifacts::ArtifactStatus::Valid ? "Valid" : "Legacy";
}

// The id is only compared with workspace_id and shown, not used to form a file path. An id that
// matches nothing therefore gives an empty list with status 200, not a 404.
net::HttpServerResponse session_view(const std::string& session_id, bool as_json) {
  // The store's listing creates a missing folder; these pages change nothing, so a missing
  // folder is an empty list here.
  const auto folder = storage::account_artifacts_dir();
  std::error_code ec;
  const bool present = std::filesystem::exists(folder, ec);
  // When the existence check itself fails, present is false but ec is set. The store is then asked
  // anyway, so that the trouble can surface as an error instead of passing for an empty list.
  auto listed = present || ec ? artifacts::list_artifacts(folder) : artifacts::ArtifactResult<artifacts::ArtifactListing>{};
  if (!listed) return debug_json_response(500, {{"error", "Failed to list artifacts: " + listed.error().display()}});
  // These point into listed->artifacts, so listed must stay alive and unchanged until the answer
  // is built.
  std::vector<const artifacts::Artifact*> kept;
  for (const auto& artifact : listed->artifacts) {
    if (artifact.workspace_id == session_id) kept.push_back(&artifact);
  }
  if (as_json) {
    core::Json list = core::Json::array();
    for (const auto* artifact : kept) list.push_back(artifacts::artifact_to_json(*artifact));
    return debug_json_response(200, {{"artifacts", std::move(list)}, {"count", kept.size()}, {"sessionId", session_id}});
  }
  const std::string id = core::escape_html(session_id);
  // The link covers the session as a whole, so every row of the table carries the same one.
  const std::string json_link = fmt::format("/debug/session/{}/artifacts", id);
  std::string rows;
  for (const auto* artifact : kept) {
    rows += fmt::format(
        "<tr><td>{}</td><td>{}</td><td>v{}</td><td>{}</td><td>{}</td><td><a href=\"{}\">json</a></td></tr>\n",
        core::escape_html(type_display_name(artifact->type)), core::escape_html(artifact->id), artifact->version,
        core::escape_html(status_display_name(artifact->status)), core::escape_html(artifact->created_at), json_link);
  }
  const std::string body = fmt::format(
      "<div class=\"actions\"><a href=\"/debug/sessions\">All sessions</a><a href=\"{}\">Session JSON</a></div>\n"
      "<h1>Session {}</h1>\n<div class=\"meta\">Artifacts: {}</div>\n<table>\n"
      "<tr><th>Type</th><th>ID</th><th>Version</th><th>Status</th><th>Created</th><th>Raw</th></tr>\n{}</table>\n",
      json_link, id, kept.size(), rows);
  return html(page("Debug Session", std::string(kStyle) + ".actions a { margin-right: 12px; }", body));
}

// Splits at slashes after dropping those at both ends: "/debug/session/abc/" gives "debug",
// "session", "abc". A doubled slash inside leaves an empty part, as in "/debug/session//x". The
// parts are views into the path and live no longer than its text.
std::vector<std::string_view> segments(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    // Without a further slash the count is npos, which takes the whole rest; the break below then
    // ends the loop.
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace

// The value goes through text into nlohmann's plain json, whose objects sort their keys. Parsing
// and dumping can both throw, for example on invalid UTF-8; the caller's status is kept with the
// "{}" body.
net::HttpServerResponse debug_json_response(int status, const core::Json& value) {
  std::string body;
  try {
    body = nlohmann::json::parse(core::to_compact_json(value)).dump(2);
  } catch (const std::exception&) {
    body = "{}";
  }
  return net::HttpServerResponse::text(status, std::move(body), "application/json; charset=utf-8");
}

net::HttpServerResponse debug_view(std::string_view target) {
  // Without a "?" find returns npos and the whole target is the path.
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == "/debug/sessions" || path == "/debug/" || path == "/debug") return sessions_page();
  const auto parts = segments(path);
  // The empty test catches a doubled slash where the id belongs. Parts after the id are not
  // checked here.
  if (parts.size() < 3 || parts[0] != "debug" || parts[1] != "session" || parts[2].empty()) {
    return net::HttpServerResponse::text(404, std::string(kNotFound));
  }
  // The ending alone chooses the form: "/debug/session/abc/artifacts" gives JSON and
  // "/debug/session/abc" the table. The id is copied because the parts are views into target.
  return session_view(std::string(parts[2]), path.ends_with("/artifacts"));
}

}  // namespace quorvil::local_servers
