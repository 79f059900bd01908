// The settings-recovery case's files and pass rule: the contract over a passing first-run and
// readback report and the single changes that break it; the checkpoint read strictly and written
// once; the report writer's refusals of a link and of a temporary file left behind.
#include "selfcheck/settings_recovery/settings_records.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "sealed_case/ui_check_case.h"
#include "settings/settings_file.h"
#include "support/check_stage_root.h"
#include "support/temp_dir.h"
#include "selfcheck/settings_recovery/passing_reports.h"

namespace quorvil::selfcheck::settings_recovery {
namespace {

namespace fs = std::filesystem;
using sealed_case::SettingsRecoveryReport;

// Tests the pass rule on reports in memory, then the files that keep the checkpoint and the
// reports. The contract table starts each row from a passing report and applies its change, so the
// verdict belongs to that change; block_reminder is the change for a first run whose reminder was
// blocked. The checkpoint fixture installs a recovery state first, since write_settings_checkpoint
// receives only the account, the root and the report, and the original preferences it writes come
// from that state. The report-file test needs no such state and uses a temporary folder.
void block_reminder(SettingsRecoveryReport& r) {
  r.reminder_supported = r.reminder_enabled_saved = r.reminder_opt_out_saved = false;
  r.reminder_blocked = true;
  r.reminder_enables = r.reminder_opt_outs = 0;
}

struct ContractCase {
  const char* name;
  // Picks both the report the row starts from and the rule it is judged by.
  bool readback;
  std::function<void(SettingsRecoveryReport&)> change;
  bool passes;
};

TEST(SettingsRecordsTest, TheContractHoldsOnlyForTheCountsAndFlagsOfItsRun) {
  const auto none = [](SettingsRecoveryReport&) {};
  const std::vector<ContractCase> cases = {
      {"a first run", false, none, true},
      {"a readback", true, none, true},
      {"a first run read as a readback", true, [](auto& r) { r = passing_first_run(); }, false},
      {"blocked reminder", false, block_reminder, true},
      {"blocked reminder that is supported", false,
       [](auto& r) {
         // Starts from the blocked form that passes in the row above, so the contradiction between
         // blocked and supported is all that can fail.
         block_reminder(r);
         r.reminder_supported = true;
       },
       false},
      {"enabled once, not saved", false, [](auto& r) { r.reminder_enabled_saved = false; }, false},
      {"saved, never enabled", false, [](auto& r) { r.reminder_enables = 0; }, false},
      {"originally on: never enabled, not saved", false,
       [](auto& r) {
         // The enable count and the saved flag must agree. 1 with true passes and so does 0 with
         // false, for a reminder that was on from the start; the two rows above mix them and fail.
         r.reminder_enables = 0;
         r.reminder_enabled_saved = false;
       },
       true},
      {"no opt-out", false, [](auto& r) { r.reminder_opt_outs = 0; }, false},
      {"both profile outcomes", false, [](auto& r) { r.profile_blocked = true; }, false},
      {"the profile blocked instead", false,
       [](auto& r) {
         // Exactly one of verified and blocked may be set. The row above sets both and fails; this
         // one swaps them and passes with the profile counts unchanged.
         r.profile_blocked = true;
         r.profile_verified = false;
       },
       true},
      {"a first run that restored", false, [](auto& r) { r.preferences_restored = true; }, false},
      {"one unexpected action", false, [](auto& r) { ++r.unexpected_actions; }, false},
      {"a phase other than complete", false, [](auto& r) { r.phase = "settings_ui_timeout"; }, false},
      {"not passed", false, [](auto& r) { r.passed = false; }, false},
      {"readback opened the settings twice", true, [](auto& r) { r.settings_opens = 2; }, false},
      {"readback opened the profile", true, [](auto& r) { r.profile_opens = 1; }, false},
      {"readback without the checkpoint proven", true, [](auto& r) { r.original_checkpoint_verified = false; }, false},
      {"readback not reconciled", true, [](auto& r) { r.startup_reconciled = false; }, false},
      {"two history selections", true, [](auto& r) { r.history_selections = 2; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsRecoveryReport report = c.readback ? passing_readback() : passing_first_run();
    c.change(report);
    EXPECT_EQ(settings_report_complete(report, c.readback), c.passes);
  }
}

constexpr storage::UserId kCheckpointAccount = 51;

class SettingsCheckpointTest : public ::testing::Test {
 protected:
  SettingsCheckpointTest() {
    sealed_case::clear_check_stages();
    sealed_case::UiCheckCase record;
    record.which = sealed_case::kSettingsRecoveryMode;
    EXPECT_TRUE(sealed_case::init_capture_check_state(record));
    EXPECT_TRUE(settings::save_settings(settings::default_settings()));
    sealed_case::SettingsRecoveryState state;
    state.root = m_root.root();
    state.session_id = m_root.meeting();
    state.title = "Quorvil autosave recovery 1";
    state.created = "2026-01-01T00:00:00Z";
    state.autosave = std::string(64, 'a');
    state.account = kCheckpointAccount;
    // The close choice is true, which is not its default, so reading true back proves that it was
    // stored, and reading false after the key is removed proves the fallback.
    state.original = {.language = "en", .reminder = {.keep_running_on_close = true}, .hints = true};
    state.protected_snapshot = std::string(64, 'b');
    state.asr_language = "en";
    EXPECT_TRUE(sealed_case::install_settings_recovery_state(std::move(state)));
  }
  ~SettingsCheckpointTest() override {
    sealed_case::clear_ui_check_case();
    sealed_case::clear_check_stages();
  }
  fs::path checkpoint() const { return m_root.root() / std::string(kSettingsCheckpointFile); }

  testing::CheckStageRoot m_root{kCheckpointAccount, "quorvil-autosave-recovery-meeting"};
};

TEST_F(SettingsCheckpointTest, IsWrittenOnceCompactForTheUserAloneAndReadBackStrictly) {
  ASSERT_TRUE(write_settings_checkpoint(kCheckpointAccount, m_root.root(), passing_first_run()));
  const std::string text = testing::read_file(checkpoint());
  struct stat info {};
  ASSERT_EQ(::stat(checkpoint().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto read = read_settings_checkpoint(text);
  ASSERT_TRUE(read) << read.error().message;
  // The checkpoint carries the id of the process that wrote it, here the test itself.
  EXPECT_EQ(read->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(read->fixture.session, m_root.meeting());
  EXPECT_EQ(read->original.reminder.keep_running_on_close, true);
  EXPECT_EQ(read->report, passing_first_run());
  const core::Json parsed = core::Json::parse(text);
  // Dumping the parsed value gives the same bytes, so the file has no indentation and no final
  // newline. The duplicate-key check below relies on the last character being the closing brace.
  EXPECT_EQ(parsed.dump(), text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  // Compared as a list, so the order of the keys counts as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "pid", "account", "original", "protected", "asr_language",
                                            "settings_hash", "fixture", "report"}));

  // The second write passes a different report, so the unchanged text afterwards shows that the
  // refusal came before anything was replaced.
  auto second = write_settings_checkpoint(kCheckpointAccount, m_root.root(), passing_readback());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "settings_fresh_checkpoint_required");
  EXPECT_EQ(testing::read_file(checkpoint()), text);

  core::Json extra = core::Json::parse(text);
  // One unknown key at the top level is enough to refuse the whole checkpoint, and so is one
  // missing key.
  extra["note"] = 1;
  EXPECT_FALSE(read_settings_checkpoint(extra.dump()));
  core::Json missing = core::Json::parse(text);
  missing.erase("settings_hash");
  EXPECT_FALSE(read_settings_checkpoint(missing.dump()));
  core::Json lenient = core::Json::parse(text);
  // The exception to the strict reading: this reminder key may be absent and then reads as false,
  // although the checkpoint was written with true.
  lenient["original"]["reminder"].erase("keepRunningOnClose");
  auto defaulted = read_settings_checkpoint(lenient.dump());
  ASSERT_TRUE(defaulted) << defaulted.error().message;
  EXPECT_FALSE(defaulted->original.reminder.keep_running_on_close);
  // Cuts off the closing brace and adds a second pid as text, because a parsed object can't hold
  // the same key twice. The reader must refuse it and not settle for one of the two values.
  const std::string twice = text.substr(0, text.size() - 1) + R"(,"pid":1})";
  EXPECT_FALSE(read_settings_checkpoint(twice));
}

TEST(SettingsReportFileTest, RefusesALinkAndAFolderInTheTemporaryFilesPlace) {
  testing::TempDir dir;
  const fs::path target = dir / "elsewhere.json";
  testing::write_file(target, "kept");
  // The link sits at the report's own path. A writer that followed it would overwrite the file it
  // points to, so both the link and that file's content are checked afterwards.
  fs::create_symlink(target, dir / std::string(kSettingsReportFile));
  auto linked = write_settings_report(dir.path(), kSettingsReportFile, passing_first_run());
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message, "report_path_invalid");
  EXPECT_TRUE(fs::is_symlink(dir / std::string(kSettingsReportFile)));
  EXPECT_EQ(testing::read_file(target), "kept");

  // The link blocks only its own name; another report in the same folder is written normally.
  ASSERT_TRUE(write_settings_report(dir.path(), kSettingsReadbackFile, passing_readback()));
  const std::string pretty = testing::read_file(dir / std::string(kSettingsReadbackFile));
  // Searching from position 0 makes this a prefix test: reports are indented by two spaces and
  // start with passed and phase, unlike the compact checkpoint.
  EXPECT_EQ(pretty.rfind("{\n  \"passed\": true,\n  \"phase\": \"complete\",", 0), 0u) << pretty;
  // A folder under the temporary file's name, a dot before the report name and .new after it,
  // can't be opened for writing as a file, so the write fails before the report is replaced.
  fs::create_directory(dir / ("." + std::string(kSettingsReadbackFile) + ".new"));
  // Uses the first-run report, whose text differs from the readback already there, so an overwrite
  // would show in the comparison below.
  auto stale = write_settings_report(dir.path(), kSettingsReadbackFile, passing_first_run());
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message, "report_write_failed");
  EXPECT_EQ(testing::read_file(dir / std::string(kSettingsReadbackFile)), pretty);
}

}  // namespace
}  // namespace quorvil::selfcheck::settings_recovery
