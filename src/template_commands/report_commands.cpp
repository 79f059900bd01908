/*
 * Carries each report command from the account check to its answer. A command first holds the
 * expected account, then resolves the sessions root and does its report file work through
 * run_blocking. Generation also takes the output folder's mutex before it looks for a current
 * report, so a second request waits and can then answer with the first one's result. Opening and
 * sharing both start from open_report, but opening may rewrite the file, while sharing writes
 * nothing here and refuses when the summary or transcript has moved on.
 */
#include "template_commands/report_commands.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "core/sha256.h"
#include "core/text.h"
#include "memory/account_memory.h"
#include "model_jobs/model_job_scope.h"
#include "platform/desktop_open/desktop_open.h"
#include "settings/language_commands.h"
#include "sharing/share_links.h"
#include "speaker_evidence/speaker_state.h"
#include "storage/account_meeting_dir.h"
#include "storage/account_scope.h"
#include "storage/expected_account.h"
#include "storage/session_record.h"
#include "template_commands/report_generation_lock.h"
#include "templates/report_page.h"

namespace quorvil::template_commands {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxSharedMainBytes = 1048576;
constexpr std::size_t kMaxShareTitleBytes = 240;
constexpr std::string_view kMainOpen = "<main>";
constexpr std::string_view kMainClose = "</main>";

core::Result<fs::path> report_output_dir(const storage::StorageRoot& root, std::string_view session_id) {
  // The value is dropped: the call is here for its failure, which ends the lookup before the
  // output folder is resolved.
  QV_TRY(storage::resolve_account_meeting_dir(root, session_id));
  return templates::resolve_meeting_output_dir(root, session_id);
}

// What opening and sharing a report start from: its output folder, the meeting record and the
// report as loaded for the interface language.
struct OpenedReport {
  fs::path output_dir;
  storage::SessionMetadata record;
  // Empty is not an error at this level: opening answers false for it, and sharing refuses with
  // kReportOutOfDate.
  std::optional<templates::LoadedReport> loaded;
};

core::Result<OpenedReport> open_report(const storage::StorageRoot& root, std::string_view session_id,
                                       std::string_view report_id, std::string_view ui_language) {
  auto output = QV_TRY(report_output_dir(root, session_id));
  auto record = storage::load_session_metadata(root, session_id);
  if (!record) return core::fail(record.error().message());
  // The record has to be loaded first, because the report is loaded with the meeting's creation
  // time.
  auto loaded = QV_TRY(templates::load_structured_report(output, report_id, ui_language, record->created_at));
  return OpenedReport{std::move(output), std::move(*record), std::move(loaded)};
}

core::Result<bool> open_report_file(const storage::StorageRoot& root, std::string_view session_id,
                                    std::string_view report_id, std::string_view ui_language) {
  auto opened = QV_TRY(open_report(root, session_id, report_id, ui_language));
  if (!opened.loaded) return false;
  const templates::LoadedReport& loaded = *opened.loaded;
  std::string page = templates::add_share_button(loaded.page, report_id, session_id);
  // Comparing the texts shows whether the button was added just now. A page that already had it
  // and was not rebuilt is opened without touching the file.
  if (page != loaded.page || loaded.upgraded) {
    // A rebuilt page lost its summary-source meta.
    if (loaded.upgraded) page = templates::add_summary_source_meta(page, loaded.source.key);
    // The write comes before the opening, so the application reads the updated page, and a failed
    // write stops the opening.
    QV_TRY(templates::write_report_file(opened.output_dir, report_id, page));
  }
  QV_TRY(platform::open_with_default_application(loaded.path));
  return true;
}

// The title cut to its first 240 bytes without splitting a character.
std::string share_title(std::string_view name) {
  if (name.size() <= kMaxShareTitleBytes) return std::string(name);
  // The cut moves back while the first byte left out is a UTF-8 continuation byte (10xxxxxx). With
  // 239 ASCII bytes followed by a three-byte character, name[240] is a continuation byte, so end
  // drops to 239, the lead byte, and the whole character is left out.
  std::size_t end = kMaxShareTitleBytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return std::string(name.substr(0, end));
}

core::Result<core::Json> prepare_report_share(const storage::StorageRoot& root, std::string_view session_id,
                                              std::string_view report_id, std::string_view ui_language) {
  auto opened = QV_TRY(open_report(root, session_id, report_id, ui_language));
  if (!opened.loaded) return core::fail(std::string(kReportOutOfDate));
  auto state = speaker_evidence::load_speaker_state(root, session_id);
  if (!state) return core::fail(state.error().message());
  if (state->summary_evidence_changed) return core::fail(std::string(kTranscriptChangedBeforeShare));
  auto content = extract_report_main(opened.loaded->page);
  if (!content) return core::fail(std::string(kReportEmptyOrTooLarge));
  // The key is read again at this moment and compared with the source that came with the loaded
  // report, so a summary saved since then refuses the share.
  auto source = QV_TRY(templates::read_summary_source_key(opened.output_dir));
  if (templates::summary_source_changed(source, opened.loaded->source)) {
    return core::fail(std::string(kSummaryChangedBeforeShare));
  }
  core::Json share = core::Json::object();
  // Derived from the session id alone, so different reports of one meeting share the same key.
  share["sourceKey"] = "visual-report/" + core::sha256_hex(session_id);
  share["title"] = share_title(opened.record.name);
  share["meetingDate"] = opened.record.created_at;
  share["content"] = std::move(*content);
  return share;
}

}  // namespace

std::optional<std::string> extract_report_main(std::string_view page) {
  const auto open = page.find(kMainOpen);
  if (open == std::string_view::npos) return std::nullopt;
  const auto inner_start = open + kMainOpen.size();
  // The search starts behind the opening tag, so a closing tag that appears earlier in the page is
  // not taken.
  const auto close = page.find(kMainClose, inner_start);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view inner = page.substr(inner_start, close - inner_start);
  // The limit covers the element with its tags. They take 6 and 7 bytes, so the inner text may
  // have at most 1048576 - 13 = 1048563 bytes.
  if (core::trim(inner).empty() || inner.size() > kMaxSharedMainBytes - kMainOpen.size() - kMainClose.size()) {
    return std::nullopt;
  }
  return std::string(kMainOpen) + std::string(inner) + std::string(kMainClose);
}

core::Task<ReportResult> generate_structured_summary(host::AppHandle app, std::string sessionId,
                                                     std::int64_t expectedUserId, sessions::SessionManagerState& state,
                                                     settings::ConfigWrapper& config) {
  using Refusal = std::unexpected<model_jobs::ModelJobCommandError>;
  auto refuse = [](std::string text) { return Refusal(model_jobs::ModelJobCommandError{std::move(text)}); };
  auto held = co_await storage::hold_expected_account(expectedUserId);
  if (!held) co_return refuse(std::move(held).error().message);
  // Shared ownership lets the model job keep the account held as well; the hold ends when the last
  // owner lets go.
  auto account = std::make_shared<const storage::AccountSwitchReadGuard>(std::move(*held));
  auto& runtime = core::Runtime::global();
  const storage::StorageRoot root = storage::resolve_sessions_root();
  // The lambda captures locals of this coroutine by reference, which works because the coroutine
  // stays suspended, with its frame alive, until the awaited work is done.
  auto output = co_await runtime.run_blocking([&] { return report_output_dir(root, sessionId); });
  if (!output) co_return refuse(std::move(output).error().message);
  auto lock = report_generation_lock(*output);
  if (!lock) co_return refuse(std::move(lock).error().message);
  // Held until the coroutine ends, so across the whole model run. The source and the current
  // report must be read after this point: a request that waited here would otherwise miss the
  // report made meanwhile and generate a second one.
  auto generation = co_await (*lock)->lock();
  auto source = co_await runtime.run_blocking([&] { return templates::read_summary_source(*output); });
  if (!source) co_return refuse(std::move(source).error().message);
  // Two layers: the outer result reports a failed read, and the empty inner value means there is
  // no summary source to work from.
  if (!*source) co_return refuse(std::string(kReportNeedsSummary));
  auto current = co_await runtime.run_blocking([&] { return templates::find_current_report(*output, **source); });
  if (!current) co_return refuse(std::move(current).error().message);
  // A report that still fits the source is answered without asking the model.
  if (*current) co_return std::move(**current);

  // The source is moved into the input, so it must not be used below this line. The language is
  // fixed here for the whole generation.
  ReportGenerationInput input{app,          root, sessionId, *output, std::move(**source), settings::current_language(config),
                              state.manager, account};
  std::optional<std::string> storage_scope;
  // Without an active account scope the job runs with an empty storage scope instead of being
  // refused.
  if (const auto user = storage::active_account_scope()) storage_scope = storage::account_scope_for_user(*user);
  auto scoped = model_jobs::run_in_model_job_scope(std::move(storage_scope), generate_structured_report(std::move(input)));
  co_return co_await memory::with_memory_scope(std::move(scoped));
}

core::Task<core::Result<std::optional<std::string>>> get_structured_summary(std::string sessionId,
                                                                            std::int64_t expectedUserId) {
  auto held = co_await storage::hold_expected_account(expectedUserId);
  if (!held) co_return std::unexpected(std::move(held).error());
  const storage::StorageRoot root = storage::resolve_sessions_root();
  auto find = [&]() -> core::Result<std::optional<std::string>> {
    auto output = QV_TRY(report_output_dir(root, sessionId));
    auto source = QV_TRY(templates::read_summary_source(output));
    // No summary source means no current report, answered as an empty value and not as the refusal
    // that generation gives.
    if (!source) return std::nullopt;
    return templates::find_current_report(output, *source);
  };
  co_return co_await core::Runtime::global().run_blocking(std::move(find));
}

core::Task<core::Result<bool>> open_structured_summary(std::string sessionId, std::int64_t expectedUserId,
                                                       ReportId reportId, settings::ConfigWrapper& config) {
  auto held = co_await storage::hold_expected_account(expectedUserId);
  if (!held) co_return std::unexpected(std::move(held).error());
  const storage::StorageRoot root = storage::resolve_sessions_root();
  // Read into a local string before the blocking work starts, so the worker does not go to the
  // configuration itself.
  const std::string ui_language = settings::current_language(config);
  auto open = [&] { return open_report_file(root, sessionId, reportId.text, ui_language); };
  co_return co_await core::Runtime::global().run_blocking(std::move(open));
}

core::Task<core::Result<core::Json>> prepare_visual_report_share(std::string sessionId, std::int64_t expectedUserId,
                                                                 ReportId reportId,
                                                                 sessions::SessionManagerState& state,
                                                                 std::shared_ptr<host::ChatCancelState> chat,
                                                                 settings::ConfigWrapper& config) {
  auto held = co_await storage::hold_expected_account(expectedUserId);
  if (!held) co_return std::unexpected(std::move(held).error());
  // User id 0 is turned away only by sharing; the other commands leave that id to
  // hold_expected_account.
  if (expectedUserId == 0) co_return core::fail(std::string(kSignInToShareReport));
  const auto current = co_await state.manager->current_session_state();
  // The state asked for is the manager's current session, whichever meeting is being shared. A
  // null chat pointer counts as no chat running.
  if (storage::is_busy_session_state(current) || (chat && chat->any_running())) {
    co_return core::fail(std::string(kFinishBeforeSharingReport));
  }
  const storage::StorageRoot root = storage::resolve_sessions_root();
  const std::string ui_language = settings::current_language(config);
  auto prepare = [&] { return prepare_report_share(root, sessionId, reportId.text, ui_language); };
  co_return co_await core::Runtime::global().run_blocking(std::move(prepare));
}

}  // namespace quorvil::template_commands

namespace quorvil::core {

Result<template_commands::ReportId> JsonRead<template_commands::ReportId>::read(const Json& value) {
  auto text = QV_TRY(read_json<std::string>(value));
  // Parsing and formatting again gives one spelling per UUID, so an upper-case id from the front
  // end names the same report as its lower-case form.
  auto uuid = sharing::parse_uuid(text);
  if (!uuid) return fail("invalid UUID: " + text);
  return template_commands::ReportId{sharing::format_uuid(*uuid)};
}

}  // namespace quorvil::core
