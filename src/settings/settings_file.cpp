/*
 * Decides which settings the program starts with and writes the record back to disk. Loading
 * begins with a complete set of defaults and lays the file over it: developer mode replaces the
 * whole record once the file parses, the other mode applies just the release keys. A file that
 * cannot be used leaves the defaults standing, and the language is taken from the locale only when
 * there is no file at all. Saving picks the form of the text by the same developer-mode flag.
 */
#include "settings/settings_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/environment.h"
#include "core/fatal.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/replace_file.h"
#include "core/text.h"
#include "settings/api_keys_config.h"
#include "settings/settings_json.h"

namespace quorvil::settings {
namespace {

// Must satisfy settings_from_json, including the required keys of the two nested objects. Keys
// left out here, such as "showComposerHints", keep the value of a default-constructed Settings.
// The epoch timestamp does not reach callers, since default_settings replaces it.
constexpr std::string_view kDefaultConfigJson = R"({
  "captureSource": "mix",
  "updatedAt": "1970-01-01T00:00:00+00:00",
  "language": "en",
  "meetingDetection": {
    "enabled": true
  },
  "authRuntimeConfig": {
    "routingMode": "velterand_server",
    "credentialSource": "desktop_login_token"
  },
  "asrTranscription": {
    "provider": "elevenlabs",
    "tier": "quality",
    "cloudSttMode": "realtime+batch",
    "dualCallEnabled": true,
    "combineInputOutputStream": true,
    "primaryLanguage": "auto",
    "fallbackLanguage": "en",
    "audioChunkDuration": 3600.0,
    "useVelterandServer": true,
    "useCustomAudioCapture": true
  }
})";

// Owner read and write only. Used when there is no file yet; an existing file keeps its own mode.
constexpr mode_t kNewSettingsFileMode = 0600;

// The interface languages the program has, in the order a primary subtag is matched.
constexpr std::string_view kLanguageCodes[] = {"en", "zh-CN", "es", "fr", "de", "ko",
                                               "ja", "ru",    "pt-BR", "zh-HK", "it", "id"};

// Keeps empty parts and returns at least one part, so `front()` on the result is valid: "" gives
// one empty string, "a--b" gives "a", "" and "b".
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// "pt_BR.UTF-8@euro" -> "pt-BR"; nullopt for the C locale and empty names.
std::optional<std::string> locale_to_tag(std::string_view locale) {
  // With neither character present `cut` is npos, and substr keeps the whole name.
  auto cut = locale.find_first_of(".@");
  locale = core::trim(locale.substr(0, cut));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  std::string tag(locale);
  for (auto& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

// Expects lower-cased subtags with "zh" in front. A script subtag decides at once, while a region
// only sets a flag and the scan goes on, so "zh-tw-hans" gives "zh-CN" although "zh-tw" alone
// gives "zh-HK".
std::string chinese_variant(const std::vector<std::string>& subtags) {
  if (subtags.size() == 1) return "zh-CN";
  bool traditional = false;
  for (std::size_t i = 1; i < subtags.size(); ++i) {
    const auto& subtag = subtags[i];
    if (subtag == "hant") return "zh-HK";
    if (subtag == "hans") return "zh-CN";
    if (subtag == "hk" || subtag == "tw" || subtag == "mo") {
      traditional = true;
      continue;
    }
    // A single character opens an extension or private-use part of a language tag, whose contents
    // name neither script nor region. In "zh-x-hk" the scan stops at "x" and the answer is
    // "zh-CN".
    if (subtag.size() < 2) break;
  }
  return traditional ? "zh-HK" : "zh-CN";
}

// Covers both ways a missing path can be reported, as an error code or as a file type. Other
// errors, such as denied permission, do not count as absent, so the caller still tries to read the
// file.
bool entry_absent(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec) return ec == std::errc::no_such_file_or_directory;
  return status.type() == std::filesystem::file_type::not_found;
}

// The whole file as UTF-8 text; a file that cannot be read, or is not UTF-8, is an error.
core::Result<std::string> read_settings_text(const std::filesystem::path& path) {
  auto text = QV_TRY(core::read_text_file(path));
  if (!core::is_valid_utf8(text)) return core::fail(fmt::format("{} is not valid UTF-8 text", path.string()));
  return text;
}

}  // namespace

std::filesystem::path settings_file_path() {
  if (auto support = base_folder(core::BaseFolder::AppSupport)) return *support / "config.json";
  return std::filesystem::path(".") / core::kProductFolderName / "config.json";
}

Settings default_settings() {
  auto parsed = core::parse_json(kDefaultConfigJson);
  // Text that is not JSON and JSON that does not fit the record end up in the same Result, so one
  // check below stops the program for both.
  auto settings = parsed ? settings_from_json(*parsed) : core::Result<Settings>(core::fail(parsed.error().message));
  if (!settings) core::fatal_error("embedded default_config.json must parse into Settings");
  settings->updated_at = settings_timestamp_now();
  return *settings;
}

std::vector<std::string> system_preferred_languages() {
  std::vector<std::string> preferred;
  auto value = [](const char* name) { return core::environment_variable(name).value_or(""); };
  for (const auto& entry : split(value("LANGUAGE"), ':')) {
    if (auto tag = locale_to_tag(entry)) preferred.push_back(*tag);
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (value(name).empty()) continue;
    if (auto tag = locale_to_tag(value(name))) preferred.push_back(*tag);
    // The first variable that is set ends the search even when it yields no tag: with LC_ALL=C, a
    // LANG of "de_DE" is not looked at.
    break;
  }
  return preferred;
}

std::string language_from_system_preferences(const std::vector<std::string>& preferred) {
  for (const auto& entry : preferred) {
    auto subtags = split(core::to_lower_ascii(core::trim(entry)), '-');
    const auto& primary = subtags.front();
    // Handled before the table, which holds two "zh" codes: matching on the primary subtag alone
    // would stop at "zh-CN" for both scripts.
    if (primary == "zh") return chinese_variant(subtags);
    for (auto code : kLanguageCodes) {
      if (code.substr(0, code.find('-')) == primary) return std::string(code);
    }
  }
  return "en";
}

Settings load_settings_from(const std::filesystem::path& path, bool dev_mode, const std::vector<std::string>& preferred) {
  bool absent = entry_absent(path);
  Settings settings;
  if (dev_mode) {
    settings = record_default_settings();
    if (!absent) {
      // A failure at any of the three steps leaves the defaults in `settings`. Names declared in
      // one condition stay in scope in the later branches, which is how `*text` and `*parsed` are
      // reached.
      if (auto text = read_settings_text(path); !text) {
        fmt::print(stderr, "Failed to read settings: {}\n", text.error().message);
      } else if (auto parsed = core::parse_json(*text); !parsed) {
        fmt::print(stderr, "Failed to parse settings: {}\n", parsed.error().message);
      } else if (auto record = settings_from_json(*parsed); !record) {
        fmt::print(stderr, "Failed to parse settings: {}\n", record.error().message);
      } else {
        settings = *record;
      }
    }
  } else {
    settings = default_settings();
    if (!absent) {
      if (auto text = core::read_text_file(path); text && core::is_valid_utf8(*text)) {
        auto parsed = core::parse_json(*text);
        // apply_release_json changes `settings` only if the whole document is accepted, so one bad
        // value means plain defaults, not a mixture.
        auto applied = parsed ? apply_release_json(*parsed, settings) : core::Status(core::fail(parsed.error().message));
        if (!applied) fmt::print(stderr, "Failed to parse release config: {}\n", applied.error().message);
      }
    }
  }
  // A file that exists but failed to load does not get here: it keeps the default language, as
  // this is not a first start.
  if (absent) settings.language = language_from_system_preferences(preferred);
  return settings;
}

Settings load_settings() { return load_settings_from(settings_file_path(), dev_mode_enabled(), system_preferred_languages()); }

std::string settings_file_text(const Settings& settings, bool dev_mode) {
  return core::to_pretty_json(dev_mode ? to_json(settings) : to_release_json(settings));
}

core::Status save_settings_to(const std::filesystem::path& path, const Settings& settings, bool dev_mode) {
  // A bare file name has an empty parent, and there is no folder to create for it.
  if (auto folder = path.parent_path(); !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return core::fail(fmt::format("Failed to create config directory: {}", ec.message()));
  }
  std::string text;
  // nlohmann's dump throws on a string that is not valid UTF-8. The text is built before the file
  // is touched, so such a record leaves the old file in place.
  try {
    text = settings_file_text(settings, dev_mode);
  } catch (const std::exception& e) {
    return core::fail(fmt::format("Failed to serialize settings: {}", e.what()));
  }
  mode_t mode = kNewSettingsFileMode;
  // The mask drops the file-type bits and keeps the permissions: 0100644 becomes 0644, which the
  // replacement then gets instead of 0600.
  if (struct stat info {}; ::stat(path.c_str(), &info) == 0) mode = info.st_mode & 07777;
  if (auto written = core::replace_file(path, text, mode); !written) {
    return core::fail(fmt::format("Failed to write settings: {}", written.error().message));
  }
  return core::ok();
}

core::Status save_settings(const Settings& settings) {
  return save_settings_to(settings_file_path(), settings, dev_mode_enabled());
}

}  // namespace quorvil::settings
