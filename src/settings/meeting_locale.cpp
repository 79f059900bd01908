#include "settings/meeting_locale.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/json.h"
#include "core/json_strict.h"
#include "settings/settings_state.h"
#include "storage/file_replace.h"
#include "storage/session_record.h"
#include "summary/languages.h"

namespace quorvil::settings {
namespace {

namespace fs = std::filesystem;

// false when the value is neither a string nor null.
bool read_optional_string(const core::Json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

core::Json optional_string(const std::optional<std::string>& value) {
  return value ? core::Json(*value) : core::Json(nullptr);
}

}  // namespace

std::string serialize_meeting_locale(const MeetingLocale& locale) {
  core::Json out = core::Json::object();
  out["meetingLanguage"] = optional_string(locale.meeting_language);
  out["summaryLocale"] = optional_string(locale.summary_locale);
  return core::to_pretty_json(out);
}

std::optional<MeetingLocale> parse_meeting_locale(std::string_view text) {
  auto parsed = core::parse_json_unique_keys(text);
  if (!parsed) return std::nullopt;
  MeetingLocale locale;
  if (parsed->is_array()) {
    if (parsed->size() != 2) return std::nullopt;
    if (!read_optional_string((*parsed)[0], locale.meeting_language)) return std::nullopt;
    if (!read_optional_string((*parsed)[1], locale.summary_locale)) return std::nullopt;
    return locale;
  }
  if (!parsed->is_object()) return std::nullopt;
  if (auto it = parsed->find("meetingLanguage"); it != parsed->end())
    if (!read_optional_string(*it, locale.meeting_language)) return std::nullopt;
  if (auto it = parsed->find("summaryLocale"); it != parsed->end())
    if (!read_optional_string(*it, locale.summary_locale)) return std::nullopt;
  return locale;
}

MeetingLocale load_meeting_locale(const storage::StorageRoot& base, std::string_view session_id) {
  auto folder = storage::checked_session_dir_path(base, session_id);
  if (!folder) return {};
  // A folder in the file's place reads as unreadable, like any other read error.
  auto text = core::read_text_file(*folder / "data" / kMeetingLocaleFileName);
  if (!text) return {};
  return parse_meeting_locale(*text).value_or(MeetingLocale{});
}

core::Status save_meeting_locale(const storage::StorageRoot& base, std::string_view session_id,
                                 const MeetingLocale& locale) {
  auto root = storage::scoped_storage_root(base);
  if (!root) return core::fail(root.error().message());
  // The id names a folder: refuse anything that would lead out of the meetings folder.
  if (!storage::is_plain_path_component(session_id)) return core::fail(std::string(storage::kInvalidSessionId));
  const fs::path folder = *root / std::string(session_id) / "data";
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return core::fail(error.message());
  auto written = storage::write_file_atomic(folder / kMeetingLocaleFileName, serialize_meeting_locale(locale));
  if (!written) return core::fail(written.error().message());
  return core::ok();
}

MeetingLocale meeting_locale_for_primary_language(AsrLanguage primary) {
  MeetingLocale locale;
  const std::string_view code = to_string(primary);
  locale.meeting_language = std::string(code);
  if (const summary::Language* language = summary::normalize_language_code(code)) locale.summary_locale = language->code;
  return locale;
}

core::Status save_session_meeting_locale(const host::AppHandle& app, std::string_view session_id) {
  AsrLanguage primary;
  {
    auto& config = app.states->state<ConfigWrapper>();
    std::lock_guard lock(config.mutex());
    primary = config.locked_config().asr_transcription.primary_language;
  }
  return save_meeting_locale(storage::resolve_sessions_root(), session_id, meeting_locale_for_primary_language(primary));
}

std::mutex& meeting_locale_lock() {
  static std::mutex lock;
  return lock;
}

core::Status ensure_meeting_locale(const storage::StorageRoot& base, std::string_view session_id,
                                   std::string_view language) {
  const summary::Language* entry = summary::normalize_language_code(language);
  if (!entry) return core::ok();
  std::lock_guard lock(meeting_locale_lock());
  MeetingLocale locale = load_meeting_locale(base, session_id);
  if (locale.summary_locale) return core::ok();
  locale.summary_locale = entry->code;
  return save_meeting_locale(base, session_id, locale);
}

core::Status save_detected_language_after_commit(const storage::StorageRoot& base, std::string_view session_id,
                                                 std::string_view language) {
  const summary::Language* entry = summary::normalize_language_code(language);
  if (entry && entry->asr_code == "zho") return core::ok();
  return ensure_meeting_locale(base, session_id, language);
}

std::optional<std::string> meeting_language_for_session(const storage::StorageRoot& base,
                                                        std::string_view session_id) {
  const MeetingLocale locale = load_meeting_locale(base, session_id);
  if (!locale.meeting_language) return std::nullopt;
  if (*locale.meeting_language == "auto") return std::string();
  if (const summary::Language* language = summary::normalize_language_code(*locale.meeting_language)) return language->asr_code;
  return std::nullopt;
}

const summary::Language* meeting_summary_language(const storage::StorageRoot& base, std::string_view session_id) {
  const MeetingLocale locale = load_meeting_locale(base, session_id);
  for (const auto& code : {locale.summary_locale, locale.meeting_language}) {
    if (!code) continue;
    if (const auto* language = summary::normalize_language_code(*code)) return language;
  }
  auto summary = storage::read_session_summary(base, session_id);
  if (!summary || !*summary) return nullptr;
  return summary::detect_summary_language(**summary);
}

}  // namespace quorvil::settings
