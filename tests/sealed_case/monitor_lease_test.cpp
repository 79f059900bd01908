// The ordinary monitor lease: what it is bound to, the manifest read afresh at every check, and
// the gate's rules over the case record and incognito mode; and the capture loop's samples as
// the case counts them.
#include "sealed_case/monitor_lease.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "core/json.h"
#include "desktop/incognito.h"
#include "sealed_case/ui_check_case.h"
#include "sealed_case/capture_samples.h"
#include "sealed_case/whole_monitor_case.h"
#include "storage/account_scope.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::sealed_case {
namespace monitor_lease_test {

namespace fs = std::filesystem;

constexpr storage::UserId kAccount = 41;
constexpr const char* kMeeting = "2026-01-02_030405_Fixture";
const core::CaptureMonitor kMonitor{"macos-display:1:0:0:1920:1080", "Display 1", 0, 0, 1920, 1080};

// Each value must stay a number: the lease test goes through all the keys and adds 7 to the value
// it finds.
core::Json manifest() {
  return {{"version", 1},    {"pid", ::getpid() + 1}, {"windowId", 101},       {"foregroundWindowId", 102},
          {"displayId", 1},  {"width", 1920},         {"height", 1080},        {"pointX", 0.0},
          {"pointY", 0.0},   {"pointWidth", 1920.0},  {"pointHeight", 1080.0}, {"generation", 1}};
}

class MonitorLeaseTest : public ::testing::Test {
 protected:
  MonitorLeaseTest() : m_root(fs::canonical(m_dir.path())) {
    testing::write_file(m_root / std::string(sealed_case::kStandaloneUiMarker),
                        std::string(sealed_case::kStandaloneUiMarkerContent));
    write_manifest(manifest());
    m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
    storage::set_active_account_scope(kAccount);
    // This record has to be in place for samples to be counted; the last test clears it and sees
    // the count stay at zero.
    sealed_case::UiCheckCase record;
    record.which = 6;
    sealed_case::init_capture_check_state(record);
    // The registry is handed the shared pointer the fixture keeps, so setting
    // `m_incognito->active` in a test changes the mode that the gate finds through the app handle.
    m_states.manage(m_incognito);
  }
  // The account and the check case belong to the process, not to the fixture, so they are reset
  // here. The whole-monitor record is left installed, which is why later tests renew it instead of
  // relying on a new one.
  ~MonitorLeaseTest() override {
    storage::set_active_account_scope(std::nullopt);
    sealed_case::clear_ui_check_case();
  }

  void write_manifest(const core::Json& json) { testing::write_file(m_root / std::string(kForeignFixtureFile), json.dump()); }

  // The case sealed at `step` for the meeting, and the lease it grants now.
  OrdinaryMonitorLease grant(std::uint64_t step) {
    OrdinaryMonitorLease lease;
    with_whole_monitor_case([&](WholeMonitorCaseState& state) {
      // Replaces the whole state, so failures, counts and flags left by an earlier row or test
      // disappear. A case record must already be installed, and each test sees to that before its
      // first grant.
      state = new_whole_monitor_case(m_root, kAccount, false, false);
      state.mounted_ready = true;
      state.sealed_case_open = true;
      state.session_id = kMeeting;
      state.case_step = step;
      // The lease holds both the shared epoch counter and the number read from it now, so a later
      // increment shows up as a difference. The manifest is dereferenced directly, so the one on
      // disk must be valid whenever `grant` is called.
      lease = OrdinaryMonitorLease{m_root, kMeeting, kMonitor, state.epoch, state.epoch->load(), kAccount,
                                   *read_foreign_fixture(m_root, kMonitor)};
    });
    return lease;
  }

  std::string check(const OrdinaryMonitorLease& lease, std::string_view session = kMeeting,
                    const core::CaptureMonitor& monitor = kMonitor) {
    auto checked = check_ordinary_monitor_lease(lease, session, monitor, host::AppHandle{nullptr, &m_states});
    return checked ? "ok" : checked.error().message;
  }

  // Has to be declared before `m_root`, whose initialiser resolves this folder's path.
  testing::TempDir m_dir;
  fs::path m_root;
  testing::ScopedEnv m_env;
  host::StateRegistry m_states;
  std::shared_ptr<desktop::IncognitoState> m_incognito = std::make_shared<desktop::IncognitoState>();
};

TEST_F(MonitorLeaseTest, TheLeaseHoldsOnlyWhileNothingItWasGrantedOnMoved) {
  const host::AppHandle app{nullptr, &m_states};
  // With no epoch to compare and no case installed yet by this test, the gate answers `Unknown`,
  // which is kept apart from the `Refused` given when a bound lease fails its rules.
  OrdinaryMonitorLease unbound{m_root, kMeeting, kMonitor, nullptr, 0, kAccount, {}};
  EXPECT_EQ(sealed_monitor_capture_allowed(kMeeting, unbound, app), CaptureGate::Unknown);
  // The installation must succeed here, while the later tests discard the answer because a record
  // may already be present.
  ASSERT_TRUE(install_whole_monitor_case(new_whole_monitor_case(m_root, kAccount, false, false)));
  const std::string changed(kLeaseChanged);

  auto lease = grant(5);
  EXPECT_EQ(check(lease), "ok");
  EXPECT_EQ(check(lease, "2026-01-02_030405_Other"), changed);
  // The id and the geometry stay the same, so this shows that the lease is bound to the label as
  // well.
  auto relabelled = kMonitor;
  relabelled.label = "Display 1 (renamed)";
  EXPECT_EQ(check(lease, kMeeting, relabelled), changed);
  // The same manifest written again keeps the lease; any of its values changed breaks it.
  write_manifest(manifest());
  EXPECT_EQ(check(lease), "ok");
  // A named object is needed because `items()` refers to the Json it is called on, and a temporary
  // would be gone during the loop. Each pass edits a fresh copy, so exactly one key differs from
  // what was granted.
  const auto original = manifest();
  for (const auto& item : original.items()) {
    const auto& key = item.key();
    const auto& value = item.value();
    auto edited = original;
    // Keeps the number's kind, so the value is what breaks the lease and not its type. Some edits
    // also break the manifest's own rules, such as width 1927 against a 1920 monitor, while
    // others, such as window 108, still make a valid manifest; both must give the same code.
    if (value.is_number_integer()) {
      edited[key] = value.get<std::int64_t>() + 7;
    } else {
      edited[key] = value.get<double>() + 7;
    }
    write_manifest(edited);
    EXPECT_EQ(check(lease), changed) << key;
  }
  // The original manifest goes back before the account moves, so the next refusal can only be the
  // account's. It is also needed by the grants further down.
  write_manifest(manifest());
  storage::set_active_account_scope(kAccount + 1);
  EXPECT_EQ(check(lease), changed);
  storage::set_active_account_scope(kAccount);

  struct Case {
    const char* name;
    std::function<void(WholeMonitorCaseState&)> change;
  };
  const std::vector<Case> moved = {
      {"a failure", [](WholeMonitorCaseState& s) { record_whole_monitor_failure(s, "whole_monitor_cancelled"); }},
      {"the case closed", [](WholeMonitorCaseState& s) { s.sealed_case_open = false; }},
      {"the readback", [](WholeMonitorCaseState& s) { s.readback = true; }},
      {"another meeting", [](WholeMonitorCaseState& s) { s.session_id = "2026-01-02_030405_Other"; }},
      {"the epoch moved", [](WholeMonitorCaseState& s) { s.epoch->fetch_add(1); }},
  };
  for (const auto& c : moved) {
    // Granting again undoes the previous row's change and takes a new lease; the change must come
    // after it, since a lease granted later would already include the new state.
    lease = grant(5);
    with_whole_monitor_case(c.change);
    EXPECT_EQ(check(lease), changed) << c.name;
  }
  close_whole_monitor_case();
  lease = grant(5);
  // The lease is renewed just before this, as the last row left the epoch moved, so the close call
  // is the only thing that can break it.
  close_whole_monitor_case();
  EXPECT_EQ(check(lease), changed);
}

TEST_F(MonitorLeaseTest, IncognitoModeDecidesAtTheIncognitoSteps) {
  // The suite's process keeps the record the first test installed; grant renews it.
  (void)install_whole_monitor_case(new_whole_monitor_case(m_root, kAccount, false, false));
  const host::AppHandle app{nullptr, &m_states};
  for (std::uint64_t step : {5, 6, 7, 8}) {
    for (bool incognito : {false, true}) {
      // The lease is granted before the mode is set, so the verdict must come from the mode at the
      // time of the check and not at the time of the grant.
      const auto lease = grant(step);
      m_incognito->active = incognito;
      // Step 5 is allowed in either mode. Step 6 needs incognito on, since true == true; steps 7
      // and 8 need it off, since false == false. Step 7 with incognito on gives false == true and
      // is refused.
      const bool allowed = step == 5 || (step == 6) == incognito;
      EXPECT_EQ(sealed_monitor_capture_allowed(kMeeting, lease, app), allowed ? CaptureGate::Allowed : CaptureGate::Refused)
          << step << " " << incognito;
      EXPECT_EQ(check(lease), allowed ? "ok" : std::string(kLeaseChanged)) << step << " " << incognito;
    }
  }
}

TEST_F(MonitorLeaseTest, TheCaseMonitorIsTheAutomaticSourceOnlyOfTheSealedFirstRunsMeeting) {
  (void)install_whole_monitor_case(new_whole_monitor_case(m_root, kAccount, false, false));
  struct Case {
    const char* name;
    std::function<void(WholeMonitorCaseState&)> change;
  };
  const std::vector<Case> moved = {
      {"not mounted ready", [](WholeMonitorCaseState& s) { s.mounted_ready = false; }},
      {"not sealed", [](WholeMonitorCaseState& s) { s.sealed_case_open = false; }},
      {"a failure", [](WholeMonitorCaseState& s) { record_whole_monitor_failure(s, "whole_monitor_cancelled"); }},
      {"the readback", [](WholeMonitorCaseState& s) { s.readback = true; }},
      {"another meeting", [](WholeMonitorCaseState& s) { s.session_id = "2026-01-02_030405_Other"; }},
      {"no meeting yet", [](WholeMonitorCaseState& s) { s.session_id.reset(); }},
  };
  auto seal = [&] {
    (void)grant(5);
    // `grant` leaves the monitor unset, so it is filled in here; otherwise a row could be refused
    // for lack of a monitor and not for its own change.
    with_whole_monitor_case([](WholeMonitorCaseState& state) { state.monitor = kMonitor; });
  };
  for (const auto& c : moved) {
    seal();
    with_whole_monitor_case(c.change);
    EXPECT_FALSE(whole_monitor_automatic_source(kMeeting)) << c.name;
  }
  // The same seal without a change must give the monitor, which proves that the refusals above
  // came from the rows' changes.
  seal();
  EXPECT_EQ(whole_monitor_automatic_source(kMeeting), kMonitor);
  EXPECT_FALSE(whole_monitor_automatic_source("2026-01-02_030405_Other"));
}

TEST_F(MonitorLeaseTest, TheCaseCountsEachSampleOfItsMeetingByItsPhase) {
  (void)install_whole_monitor_case(new_whole_monitor_case(m_root, kAccount, false, false));
  const host::AppHandle app{nullptr, &m_states};
  constexpr std::uint64_t kIncognitoAt = 10'000, kRestoredAt = 20'000;
  struct Case {
    const char* name;
    std::uint64_t step;
    bool incognito;
    std::string meeting;
    std::uint64_t captured_at;
    // These are not exclusive: a sample after the restore counts as visible too, so that row
    // expects 1, 0, 1.
    std::uint64_t visible, during_incognito, after_restore;
  };
  // The phase depends on step, mode and capture time together, and both time bounds are inclusive.
  // At step 6 with incognito on, 10,000 counts as incognito but 9,999 as visible. At step 7 with
  // incognito off, 20,000 also counts as after the restore but 19,999 does not; at 20,001 with
  // incognito still on, or at step 8, the sample is merely visible.
  const std::vector<Case> cases = {
      {"before incognito", 5, false, kMeeting, 9'000, 1, 0, 0},
      {"in the incognito phase", 6, true, kMeeting, kIncognitoAt, 0, 1, 0},
      {"taken before incognito began", 6, true, kMeeting, kIncognitoAt - 1, 1, 0, 0},
      {"after the restore", 7, false, kMeeting, kRestoredAt, 1, 0, 1},
      {"taken before the restore", 7, false, kMeeting, kRestoredAt - 1, 1, 0, 0},
      {"restoring with incognito still on", 7, true, kMeeting, kRestoredAt + 1, 1, 0, 0},
      {"after the restore's step", 8, false, kMeeting, kRestoredAt + 1, 1, 0, 0},
      {"another meeting", 6, true, "2026-01-02_030405_Other", kIncognitoAt, 0, 0, 0},
  };
  for (const auto& c : cases) {
    (void)grant(c.step);
    // The times are written after the grant, which replaces the state and would wipe them.
    with_whole_monitor_case([&](WholeMonitorCaseState& state) {
      state.incognito_speech_started_ms = kIncognitoAt;
      state.restored_at_ms = kRestoredAt;
    });
    m_incognito->active = c.incognito;
    note_whole_monitor_sample(app, c.meeting, c.captured_at);
    WholeMonitorCaseState seen;
    with_whole_monitor_case([&](WholeMonitorCaseState& state) { seen = state; });
    EXPECT_EQ(std::vector<std::uint64_t>({seen.report.samples_visible, seen.report.samples_incognito,
                                          seen.samples_after_restore}),
              std::vector<std::uint64_t>({c.visible, c.during_incognito, c.after_restore}))
        << c.name;
  }
  // Outside the whole-monitor case nothing counts.
  (void)grant(5);
  // The grant has just zeroed the counts, and the whole-monitor state stays installed. The same
  // meeting and time counted once in the first row, so the zero below is due to the cleared check
  // case.
  sealed_case::clear_ui_check_case();
  note_whole_monitor_sample(app, kMeeting, 9'000);
  WholeMonitorCaseState seen;
  with_whole_monitor_case([&](WholeMonitorCaseState& state) { seen = state; });
  EXPECT_EQ(seen.report.samples_visible, 0u);
}

}  // namespace monitor_lease_test
}  // namespace quorvil::sealed_case
