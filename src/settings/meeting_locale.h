// The meeting locale: the language spoken in a meeting (for speech recognition) and the
// locale its summary is written in, kept in "data/meeting-locale.json" of the meeting folder.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "host/app_handle.h"
#include "settings/settings_types.h"
#include "storage/storage_root.h"
#include "summary/languages.h"

namespace quorvil::settings {

struct MeetingLocale {
  // "auto" or a lower-case meeting code ("zh-cn").
  std::optional<std::string> meeting_language;
  // The code of a built-in language ("zh-CN").
  std::optional<std::string> summary_locale;

  friend bool operator==(const MeetingLocale&, const MeetingLocale&) = default;
};

inline constexpr std::string_view kMeetingLocaleFileName = "meeting-locale.json";

// Both keys in this order, two-space indentation, null for an absent value, no final line end.
std::string serialize_meeting_locale(const MeetingLocale& locale);
// An object (keys in any order, unknown keys ignored) or an array of exactly two values.
// None when the text is not valid JSON, a key occurs twice or a value is neither a string
// nor null.
std::optional<MeetingLocale> parse_meeting_locale(std::string_view text);

// Never fails: a missing, unreadable or unparsable file reads as both fields absent.
MeetingLocale load_meeting_locale(const storage::StorageRoot& base, std::string_view session_id);
// Fails with the error's text: the scope error when no account is signed in ("not signed
// in: no active account scope"), folder creation, or the atomic replacement.
core::Status save_meeting_locale(const storage::StorageRoot& base, std::string_view session_id,
                                 const MeetingLocale& locale);

// The record written for a primary meeting language: "auto" has no summary locale.
MeetingLocale meeting_locale_for_primary_language(AsrLanguage primary);

// Writes the meeting's file from the primary meeting language configured now.
core::Status save_session_meeting_locale(const host::AppHandle& app, std::string_view session_id);

// The process-wide lock of every read-then-write of a meeting's locale file.
std::mutex& meeting_locale_lock();

// Under meeting_locale_lock: when the meeting's file holds no summary locale yet, the code of
// the built-in language `language` names becomes it (the meeting language is kept). A stored
// summary locale is never replaced; a language the table does not know changes nothing.
// Fails with the writer's error.
core::Status ensure_meeting_locale(const storage::StorageRoot& base, std::string_view session_id,
                                   std::string_view language);

// The language a whole-meeting transcription detected, kept after its commit: a Chinese
// language (speech code "zho") is not kept, since its variants cannot be told apart from the
// answer; anything else goes to ensure_meeting_locale.
core::Status save_detected_language_after_commit(const storage::StorageRoot& base, std::string_view session_id,
                                                 std::string_view language);

// The speech service's code for the meeting's stored meeting language: empty for "auto",
// none when nothing usable is stored.
std::optional<std::string> meeting_language_for_session(const storage::StorageRoot& base,
                                                        std::string_view session_id);

// The language the meeting's summary is written in: its summary locale's, else its meeting
// language's, else the one summary.md's headings tell; none when neither says.
const summary::Language* meeting_summary_language(const storage::StorageRoot& base, std::string_view session_id);

}  // namespace quorvil::settings
