/*
 * Pins down how a self-check run ends: the pass verdict over a hand-built state, the import report
 * copied from that state, and the whole finish with its files and exit status. The two builders
 * give a state that passes, and the verdict tests break one thing at a time from there. The run
 * tests share process-wide slots for the check state, the capture hand-over and the held agent
 * service, which the fixture's destructor empties. Such a test installs a state, calls finish and
 * reads back what was written under the temp root. An installed state can be finished once, so a
 * further finish needs a new install.
 */
#include "selfcheck/ui_check_finish.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "selfcheck/capture_hand_over.h"
#include "selfcheck/owned_agent_service.h"
#include "selfcheck/ui_check_report_file.h"
#include "selfcheck/ui_check_records.h"
#include "shell/headless/headless_shell.h"
#include "sidecars/process_control.h"
#include "support/agent_peer.h"
#include "support/net_helpers.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Flag = bool sealed_case::UiCheckReport::*;

// Needed by the chat check in both processes and by the import check too. As pointers to members,
// the same table sets the flags in a builder and clears them one by one in a test.
constexpr Flag kCommonFlags[] = {&sealed_case::UiCheckReport::release_build, &sealed_case::UiCheckReport::private_webview,
                                 &sealed_case::UiCheckReport::isolated_state, &sealed_case::UiCheckReport::auth_restored,
                                 &sealed_case::UiCheckReport::sidecar_stopped};
// Needed by the chat check in both processes. The import check uses only reload_command from here,
// so passing_import_state sets that one by itself.
constexpr Flag kReloadFlags[] = {&sealed_case::UiCheckReport::reload_command, &sealed_case::UiCheckReport::reload_matches,
                                 &sealed_case::UiCheckReport::dom_evidence_matches};
// Needed only in the chat check's first process; a readback passes with all of them left unset. A
// flag that ui_check_passed newly requires has to be added to a table here, or passing_state stops
// passing.
constexpr Flag kFirstProcessFlags[] = {
    &sealed_case::UiCheckReport::undo_command,          &sealed_case::UiCheckReport::undo_restored,
    &sealed_case::UiCheckReport::sidecar_owned,         &sealed_case::UiCheckReport::guard_installed_matches,
    &sealed_case::UiCheckReport::ui_mounted,            &sealed_case::UiCheckReport::chat_command,
    &sealed_case::UiCheckReport::chat_streamed,         &sealed_case::UiCheckReport::chat_final_matches,
    &sealed_case::UiCheckReport::stop_command,          &sealed_case::UiCheckReport::cancellation_drained,
    &sealed_case::UiCheckReport::chat_recovered,        &sealed_case::UiCheckReport::attachment_handled,
    &sealed_case::UiCheckReport::attachment_persisted,  &sealed_case::UiCheckReport::attached_read,
    &sealed_case::UiCheckReport::plan_persisted,        &sealed_case::UiCheckReport::no_write_before_approval,
    &sealed_case::UiCheckReport::approve_command,       &sealed_case::UiCheckReport::execution_completed,
    &sealed_case::UiCheckReport::output_matches,        &sealed_case::UiCheckReport::originals_intact,
    &sealed_case::UiCheckReport::backups_intact,        &sealed_case::UiCheckReport::records_match};

// Builds a chat check state that passes for the given kind of process. The pure verdict tests
// leave root empty, while the run tests pass their temp folder because the finish writes its files
// there.
sealed_case::UiCheckState passing_state(bool readback, const fs::path& root = {}) {
  sealed_case::UiCheckState state;
  state.data_root = root;
  state.fresh_readback = readback;
  for (Flag flag : kCommonFlags) state.report.*flag = true;
  for (Flag flag : kReloadFlags) state.report.*flag = true;
  if (readback) {
    state.report.fresh_process_readback = true;
  } else {
    for (Flag flag : kFirstProcessFlags) state.report.*flag = true;
    // Two reads is the lowest count that passes and one mutation the only count tried that does;
    // the table of counts further down tries the values around them.
    state.report.read_tools = 2;
    state.report.mutation_tools = 1;
  }
  return state;
}

// The list of required flags is rebuilt from the tables the builder uses, so each flag the builder
// sets is also shown to be necessary.
TEST(UiCheckFinishTest, EveryRequiredFlagAndCountOfEachKindDecidesThePass) {
  for (bool readback : {false, true}) {
    SCOPED_TRACE(readback ? "readback" : "first process");
    EXPECT_TRUE(ui_check_passed(passing_state(readback), true));
    // The second argument can fail a run by itself, even when the state holds everything it needs.
    EXPECT_FALSE(ui_check_passed(passing_state(readback), false));
    std::vector<Flag> required(std::begin(kCommonFlags), std::end(kCommonFlags));
    required.insert(required.end(), std::begin(kReloadFlags), std::end(kReloadFlags));
    if (readback) {
      required.push_back(&sealed_case::UiCheckReport::fresh_process_readback);
    } else {
      required.insert(required.end(), std::begin(kFirstProcessFlags), std::end(kFirstProcessFlags));
    }
    for (std::size_t i = 0; i < required.size(); ++i) {
      // Built anew in each round, so exactly one required flag is false; reusing the state would
      // pile up cleared flags and hide one that is not checked.
      auto state = passing_state(readback);
      state.report.*required[i] = false;
      EXPECT_FALSE(ui_check_passed(state, true)) << "flag " << i;
    }
    // This mark sits on the state and not in the report, so the loop over report flags does not
    // reach it.
    auto attempted = passing_state(readback);
    attempted.business_action_attempted = true;
    EXPECT_FALSE(ui_check_passed(attempted, true));
  }

  // One row is a kind of process, its three tool counts and the expected verdict, with all flags
  // held. In a first process reads have a floor, so 3 reads pass and 1 fails, while 0 or 2
  // mutations fail beside the required 1. In a readback a single tool call of any of the three
  // sorts fails the run.
  struct Counts {
    bool readback;
    std::uint64_t read, mutation, unexpected;
    bool passes;
  };
  const Counts counts[] = {
      {false, 3, 1, 0, true},  {false, 1, 1, 0, false}, {false, 2, 0, 0, false}, {false, 2, 2, 0, false},
      {false, 2, 1, 1, false}, {true, 0, 0, 0, true},   {true, 1, 0, 0, false},  {true, 0, 1, 0, false},
      {true, 0, 0, 1, false},
  };
  for (const auto& c : counts) {
    auto state = passing_state(c.readback);
    state.report.read_tools = c.read;
    state.report.mutation_tools = c.mutation;
    state.report.unexpected_tools = c.unexpected;
    // The three counts are printed without gaps after the kind, so the first row would show as "0
    // 310".
    EXPECT_EQ(ui_check_passed(state, true), c.passes) << c.readback << " " << c.read << c.mutation << c.unexpected;
  }
}

using ImportFlag = bool sealed_case::NativeImportRecord::*;

// Needed by the import check in both processes, on top of kCommonFlags.
constexpr ImportFlag kImportBothFlags[] = {&sealed_case::NativeImportRecord::history_matches,
                                           &sealed_case::NativeImportRecord::originals_intact,
                                           &sealed_case::NativeImportRecord::reload_matches};
// Needed by the import check's first process only. A readback passes without them, since it
// repeats none of the picking, dropping and sending.
constexpr ImportFlag kImportFirstProcessFlags[] = {
    &sealed_case::NativeImportRecord::picker_selected,        &sealed_case::NativeImportRecord::picker_cancelled,
    &sealed_case::NativeImportRecord::picker_multiselect,     &sealed_case::NativeImportRecord::native_chat_drop,
    &sealed_case::NativeImportRecord::native_widget_drop,     &sealed_case::NativeImportRecord::duplicates_ignored,
    &sealed_case::NativeImportRecord::pending_cards_match,    &sealed_case::NativeImportRecord::send_command,
    &sealed_case::NativeImportRecord::sent_attachments_match, &sealed_case::NativeImportRecord::parser_contained,
    &sealed_case::NativeImportRecord::parser_structure_matches, &sealed_case::NativeImportRecord::agent_history_verified};

// The import check's counterpart of passing_state. It engages native_import, which passing_state
// leaves empty, and sets just the few chat report flags that the import verdict also looks at.
sealed_case::UiCheckState passing_import_state(bool readback, const fs::path& root = {}) {
  sealed_case::UiCheckState state;
  state.data_root = root;
  state.fresh_readback = readback;
  // The import checkpoint needs both values: a finish lacking either one ends as
  // native_checkpoint_write_failed, even with all flags held.
  state.session_id = "m1";
  state.recorded_account = 7;
  for (Flag flag : kCommonFlags) state.report.*flag = true;
  state.report.ui_mounted = true;
  state.report.reload_command = true;
  // The reload flag above counts only together with at least one loaded meeting, both in the
  // verdict and in the written report.
  state.meeting_loads = 1;
  // The reference points into the optional inside state, so the record has to be filled in before
  // state is returned.
  auto& record = state.native_import.emplace();
  for (ImportFlag flag : kImportBothFlags) record.*flag = true;
  if (readback) {
    record.fresh_process_readback = true;
  } else {
    for (ImportFlag flag : kImportFirstProcessFlags) record.*flag = true;
    // These counts are exact rather than generous: the test below moves each of them, and
    // fixed_turns_sent, by one and expects a fail.
    record.step = 8;
    record.picker_calls = 3;
    record.chat_drops = 1;
    record.widget_drops = 1;
    record.parser_formats = 5;
    state.fixed_turns_sent = 1;
  }
  return state;
}

// Collects changes as functions, because what can break an import run is spread over report flags,
// record flags and counters on two structs. Each change is then applied alone to a new passing
// state.
TEST(UiCheckFinishTest, TheNativeImportCheckIsJudgedByItsOwnFlagsAndCounts) {
  using Change = std::function<void(sealed_case::UiCheckState&)>;
  for (bool readback : {false, true}) {
    SCOPED_TRACE(readback ? "readback" : "first process");
    EXPECT_TRUE(ui_check_passed(passing_import_state(readback), true));
    EXPECT_FALSE(ui_check_passed(passing_import_state(readback), false));
    std::vector<Change> breaks;
    // The flag is captured by value, since the change runs long after this loop variable is gone.
    for (Flag flag : kCommonFlags) breaks.push_back([flag](sealed_case::UiCheckState& s) { s.report.*flag = false; });
    for (ImportFlag flag : kImportBothFlags) {
      breaks.push_back([flag](sealed_case::UiCheckState& s) { (*s.native_import).*flag = false; });
    }
    // ui_mounted and reload_command are set singly in the builder and appear in no table used
    // here, so they need changes of their own.
    breaks.push_back([](sealed_case::UiCheckState& s) { s.report.ui_mounted = false; });
    breaks.push_back([](sealed_case::UiCheckState& s) { s.report.reload_command = false; });
    // A reload flag without a meeting loaded is no reload.
    breaks.push_back([](sealed_case::UiCheckState& s) { s.meeting_loads = 0; });
    breaks.push_back([](sealed_case::UiCheckState& s) { s.native_import->tool_calls = 1; });
    breaks.push_back([](sealed_case::UiCheckState& s) { s.native_import->unexpected_events = 1; });
    breaks.push_back([](sealed_case::UiCheckState& s) { s.business_action_attempted = true; });
    if (readback) {
      breaks.push_back([](sealed_case::UiCheckState& s) { s.native_import->fresh_process_readback = false; });
      breaks.push_back([](sealed_case::UiCheckState& s) { s.native_import->picker_calls = 1; });
      breaks.push_back([](sealed_case::UiCheckState& s) { s.native_import->chat_drops = 1; });
      breaks.push_back([](sealed_case::UiCheckState& s) { s.native_import->widget_drops = 1; });
      breaks.push_back([](sealed_case::UiCheckState& s) { s.fixed_turns_sent = 1; });
      breaks.push_back([](sealed_case::UiCheckState& s) { s.todo_runs = 1; });
      breaks.push_back([](sealed_case::UiCheckState& s) { s.abort_commands = 1; });
    } else {
      for (ImportFlag flag : kImportFirstProcessFlags) {
        breaks.push_back([flag](sealed_case::UiCheckState& s) { (*s.native_import).*flag = false; });
      }
      // Each number is one away from its passing value, in either direction: step falls from 8 to
      // 7, picker_calls rises from 3 to 4. A verdict that merely asked for a minimum would let the
      // raised ones through.
      breaks.push_back([](sealed_case::UiCheckState& s) { s.native_import->step = 7; });
      breaks.push_back([](sealed_case::UiCheckState& s) { s.native_import->picker_calls = 4; });
      breaks.push_back([](sealed_case::UiCheckState& s) { s.native_import->chat_drops = 2; });
      breaks.push_back([](sealed_case::UiCheckState& s) { s.native_import->widget_drops = 0; });
      breaks.push_back([](sealed_case::UiCheckState& s) { s.native_import->parser_formats = 4; });
      breaks.push_back([](sealed_case::UiCheckState& s) { s.fixed_turns_sent = 2; });
    }
    for (std::size_t i = 0; i < breaks.size(); ++i) {
      auto state = passing_import_state(readback);
      breaks[i](state);
      EXPECT_FALSE(ui_check_passed(state, true)) << "change " << i;
    }
  }
  // The chat check's own flags play no part.
  auto state = passing_import_state(false);
  // A cleared dom_evidence_matches fails a chat check, as the first test shows, yet here neither
  // it nor a stray read count matters.
  state.report.dom_evidence_matches = false;
  state.report.read_tools = 5;
  EXPECT_TRUE(ui_check_passed(state, true));
}

// The counters get the different values 4, 2 and 9, so two keys copied from each other's source
// would show up. chat_final_matches is set as well, and expected stays without any trace of it.
TEST(UiCheckFinishTest, TheNativeImportReportTakesEachKeyFromItsSource) {
  sealed_case::UiCheckState state;
  state.report.passed = true;
  state.report.phase = "picker_done";
  state.report.private_webview = true;
  state.report.sidecar_stopped = true;
  state.report.reload_command = true;
  state.report.chat_final_matches = true;
  state.fixed_turns_sent = 4;
  auto& record = state.native_import.emplace();
  record.picker_calls = 2;
  record.unexpected_events = 9;
  record.native_widget_drop = true;
  record.fresh_process_readback = true;

  sealed_case::ImportReport expected;
  expected.passed = true;
  expected.phase = "picker_done";
  expected.private_webview = true;
  expected.sidecar_stopped = true;
  // The report's model_commands comes from fixed_turns_sent on the state, not from the native
  // record like the counters after it.
  expected.model_commands = 4;
  expected.picker_calls = 2;
  expected.unexpected_events = 9;
  expected.native_widget_drop = true;
  expected.fresh_process_readback = true;
  // The state already says reload_command, but with no meeting loaded the report must still say
  // false. Raising meeting_loads to 1 is all that turns it to true below.
  EXPECT_EQ(import_report_from_state(state), expected);
  state.meeting_loads = 1;
  expected.reload_command = true;
  EXPECT_EQ(import_report_from_state(state), expected);
}

// Runs the real finish against a headless shell and, where needed, a real child process as the
// agent server.
class UiCheckFinishRunTest : public ::testing::Test {
 protected:
  // The three slots outlive a test, so they are emptied here; otherwise the next test would start
  // with this one's state, hand-over or service. Stopping the sidecars last ends servers that a
  // failed assertion left running.
  ~UiCheckFinishRunTest() override {
    sealed_case::install_ui_check_state(std::nullopt);
    install_capture_hand_over(std::nullopt);
    hold_owned_agent_service(std::nullopt);
    testing::run(manager->stop_all_sidecars(), 60s);
  }

  // Finishes on a running shell and answers the status its loop ended with.
  int finish(std::string code, bool driver_ok) {
    shell::HeadlessShell shell;
    // Neither 0 nor 1, the statuses the tests expect, so a loop that never set it cannot be taken
    // for a result.
    int status = -1;
    // The shell's run blocks its thread until an exit is requested, so it gets one of its own
    // while the finish runs here. The finish must lead to that request, or the join below waits
    // forever.
    std::thread loop([&] { status = shell.run([](const shell::RunEvent&) {}); });
    auto finished = testing::run(finish_ui_check(host::AppHandle{&shell, nullptr}, std::move(code), driver_ok));
    EXPECT_TRUE(finished) << finished.error().message;
    // status is written by the loop's thread, so it may be read only after this join.
    loop.join();
    return status;
  }

  // For the chat check's reports, which must exist and parse by the time this is called. The
  // import check's files have another shape and are read with parse_import_report.
  sealed_case::UiCheckReport written(std::string_view file) {
    return *parse_ui_check_report(testing::read_file(root / std::string(file)));
  }

  // The stand-in agent server on `port` (tests/peers/sidecar_peer.py with `extra`).
  sidecars::SidecarConfig server_on(std::string name, std::uint16_t port, std::vector<std::string> extra = {}) {
    sidecars::SidecarConfig config;
    config.name = std::move(name);
    config.executable = "/usr/bin/python3";
    config.args = {std::string(QUORVIL_TEST_DIR) + "/peers/sidecar_peer.py", "--port", std::to_string(port)};
    config.args.insert(config.args.end(), extra.begin(), extra.end());
    config.health_endpoint = "/";
    // Shorter than the 90 seconds the tests wait for a start, so the manager's own time-out comes
    // first and is reported as a failed start.
    config.startup_timeout = 60s;
    config.health_interval = 100ms;
    config.port = port;
    return config;
  }

  // A service of the check's server at `port`, managed as "opencode" by `manager`: registered
  // and, with `start`, started.
  agent::OpencodeAgentService owned_on(std::uint16_t port, bool start, std::vector<std::string> extra = {}) {
    testing::run(manager->register_sidecar(server_on("opencode", port, std::move(extra))));
    if (start) {
      EXPECT_TRUE(testing::run(manager->start_sidecar("opencode"), 90s));
    }
    auto service = testing::agent_service_at("http://127.0.0.1:" + std::to_string(port));
    // The stop goes through this manager. Tests put an empty manager here to get a service whose
    // server is up but cannot be stopped.
    service.sidecar_manager = manager;
    return service;
  }

  testing::TempDir root{testing::memory_backed_parent()};
  std::shared_ptr<sidecars::SidecarManager> manager = std::make_shared<sidecars::SidecarManager>();
};

// Whether the check's own server stopped: stopped through the manager and then silent, all
// within the limit.
TEST_F(UiCheckFinishRunTest, TheOwnedAgentServerCountsAsStoppedOnlyWhenItsStopWorkedAndItIsSilent) {
  // With no service held there is nothing to stop, and that counts as stopped.
  EXPECT_TRUE(testing::run(stop_owned_agent_service()));

  const std::uint16_t port = testing::free_tcp_port();
  hold_owned_agent_service(owned_on(port, true));
  // Read before the stop, so that the process itself can be looked up afterwards and not just the
  // manager's word for it.
  const auto pid = testing::run(manager->sidecar_pid("opencode"));
  ASSERT_TRUE(pid);
  EXPECT_TRUE(testing::run(stop_owned_agent_service()));
  EXPECT_FALSE(sidecars::process_alive(*pid));

  // Another server answering at the address once the manager's is stopped.
  testing::run(manager->register_sidecar(server_on("other", port)));
  // It takes over the port that the stopped server freed. The held service still points at that
  // address, so it gets an answer where silence is needed.
  ASSERT_TRUE(testing::run(manager->start_sidecar("other"), 90s));
  EXPECT_FALSE(testing::run(stop_owned_agent_service()));
  // A manager that never had it cannot stop it.
  auto unmanaged = *owned_agent_service();
  unmanaged.sidecar_manager = std::make_shared<sidecars::SidecarManager>();
  hold_owned_agent_service(unmanaged);
  EXPECT_FALSE(testing::run(stop_owned_agent_service()));
  testing::run(manager->stop_sidecar("other"));

  // A server that never answers its health probe, past the limit.
  const std::uint16_t wedged_port = testing::free_tcp_port();
  // Registered but not started: the process is spawned by hand below, so what this case tests is
  // the probe of the address and not the manager's stop.
  auto wedged = owned_on(wedged_port, false);
  auto child = core::ChildProcess::spawn({.argv = {"/usr/bin/python3",
                                                   std::string(QUORVIL_TEST_DIR) + "/peers/sidecar_peer.py", "--port",
                                                   std::to_string(wedged_port), "--wedged"}});
  ASSERT_TRUE(child);
  // Waits for the port to be open first. Before that a connection would be refused at once, and
  // the stop would never come up against its limit.
  auto listening = [&] {
    return !testing::run(sidecars::list_port_listeners(wedged_port)).value_or(std::vector<std::uint32_t>{}).empty();
  };
  ASSERT_TRUE(testing::wait_until(listening, 30s));
  hold_owned_agent_service(wedged);
  // A short limit keeps the test quick, as the server will not answer however long it is given.
  EXPECT_FALSE(testing::run(stop_owned_agent_service(200ms)));
  // This child does not belong to the manager, so the fixture's stop_all_sidecars would not end
  // it.
  child->terminate(1s);
}

TEST_F(UiCheckFinishRunTest, AnOwnedAgentServerThatDidNotStopFailsARunThatHeldEveryOtherFlag) {
  const std::uint16_t port = testing::free_tcp_port();
  auto owned = owned_on(port, true);
  // The empty manager does not know the server, so its stop fails while the server keeps running
  // under the fixture's manager.
  owned.sidecar_manager = std::make_shared<sidecars::SidecarManager>();
  hold_owned_agent_service(owned);
  sealed_case::install_ui_check_state(passing_state(false, root.path()));

  EXPECT_EQ(finish("driver_done", true), 1);
  // The installed state claimed true here, so the false in the file shows that the finish records
  // the outcome of its own stop.
  EXPECT_FALSE(written("ui-report.json").sidecar_stopped);
  EXPECT_EQ(written("ui-report.json").phase, "driver_done");
  EXPECT_FALSE(fs::exists(root / "ui-checkpoint.json"));

  // Stopped by its own manager, the same run passes.
  owned.sidecar_manager = manager;
  hold_owned_agent_service(owned);
  // Installed again because the finish above used up the earlier state; without this the second
  // one would be refused.
  sealed_case::install_ui_check_state(passing_state(false, root.path()));
  EXPECT_EQ(finish("driver_done", true), 0);
  EXPECT_TRUE(written("ui-report.json").sidecar_stopped);
  EXPECT_TRUE(written("ui-report.json").passed);
}

TEST_F(UiCheckFinishRunTest, APassingFirstProcessLeavesItsCheckpointAndEndsWithStatusZero) {
  auto state = passing_state(false, root.path());
  // Cleared on purpose: the finish has to set it itself before the verdict, or this run could not
  // pass.
  state.report.sidecar_stopped = false;
  sealed_case::install_ui_check_state(state);

  EXPECT_EQ(finish("driver_done", true), 0);
  const auto report = written("ui-report.json");
  EXPECT_TRUE(report.passed);
  // A pass replaces the caller's code with "complete"; a failed verdict keeps the code as the
  // phase.
  EXPECT_EQ(report.phase, "complete");
  EXPECT_TRUE(report.sidecar_stopped);
  auto checkpoint = parse_ui_checkpoint(testing::read_file(root / "ui-checkpoint.json"));
  ASSERT_TRUE(checkpoint);
  // passing_state records neither a meeting nor an account, and the checkpoint writes them as an
  // empty string and 0.
  EXPECT_EQ(checkpoint->session_id, "");
  EXPECT_EQ(checkpoint->account, 0);
  EXPECT_EQ(checkpoint->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(checkpoint->report, report);
  // Never recorded, the account makes the readback refuse it.
  EXPECT_EQ(load_ui_checkpoint(root.path()).error().message, "fresh_readback_required");
}

TEST_F(UiCheckFinishRunTest, AFailedRunTakesTheCallersCodeAndLeavesNoCheckpoint) {
  auto state = passing_state(false, root.path());
  // The driver's answer is true, so this one flag is what fails the run.
  state.report.undo_restored = false;
  sealed_case::install_ui_check_state(state);

  EXPECT_EQ(finish("ui_deadline", true), 1);
  EXPECT_FALSE(written("ui-report.json").passed);
  EXPECT_EQ(written("ui-report.json").phase, "ui_deadline");
  EXPECT_FALSE(fs::exists(root / "ui-checkpoint.json"));
}

// Holds every flag and blocks only the checkpoint, twice through what lies at its path and once
// through a value it has to contain. The written report must then say failed, so it cannot be left
// as it stood before the checkpoint was tried.
TEST_F(UiCheckFinishRunTest, ACheckpointThatCannotBeWrittenFailsARunThatHeldEveryFlag) {
  struct Case {
    const char* what;
    // Takes the state by reference because the last case spoils the state, while the other two
    // change the folder.
    std::function<void(sealed_case::UiCheckState&)> prepare;
  };
  const Case cases[] = {
      {"a folder in its place", [this](sealed_case::UiCheckState&) { fs::create_directory(root / "ui-checkpoint.json"); }},
      {"a link in its place",
       [this](sealed_case::UiCheckState&) { fs::create_symlink(root / "other", root / "ui-checkpoint.json"); }},
      {"an output path that is no UTF-8",
       [](sealed_case::UiCheckState& state) { state.output_path = fs::path(std::string("/r/\xff.txt")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the obstacle of the case before. remove_all also takes a directory, and it removes a
    // link without following it.
    fs::remove_all(root / "ui-checkpoint.json");
    auto state = passing_state(false, root.path());
    c.prepare(state);
    sealed_case::install_ui_check_state(state);
    EXPECT_EQ(finish("driver_done", true), 1);
    EXPECT_FALSE(written("ui-report.json").passed);
    EXPECT_EQ(written("ui-report.json").phase, "checkpoint_write_failed");
    // symlink_status looks at the entry itself. A write that replaced the link with a file would
    // be caught here.
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(root / "ui-checkpoint.json")));
  }
}

TEST_F(UiCheckFinishRunTest, TheFirstFinishHoldsAndALaterOneIsRefusedWithoutTouchingTheReport) {
  struct Case {
    const char* what;
    bool first_driver_ok;
    bool second_driver_ok;
  };
  const Case cases[] = {{"a failing finish after a passing one", true, false},
                        {"a passing finish after a failing one", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The second case expects no checkpoint, so the one the first case wrote must go.
    fs::remove(root / "ui-checkpoint.json");
    sealed_case::install_ui_check_state(passing_state(false, root.path()));
    EXPECT_EQ(finish("driver_done", c.first_driver_ok), c.first_driver_ok ? 0 : 1);
    // Both are taken before the second finish and compared after it; the bytes of the report must
    // be the same, not just its verdict.
    const std::string report = testing::read_file(root / "ui-report.json");
    const bool checkpoint = fs::exists(root / "ui-checkpoint.json");
    EXPECT_EQ(checkpoint, c.first_driver_ok);

    // Refused before anything else, so no shell needs to run for it.
    shell::HeadlessShell idle;
    auto second = testing::run(finish_ui_check(host::AppHandle{&idle, nullptr}, "ui_deadline", c.second_driver_ok));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "ui_check_finish_already_started");
    EXPECT_EQ(testing::read_file(root / "ui-report.json"), report);
    EXPECT_EQ(fs::exists(root / "ui-checkpoint.json"), checkpoint);
  }
}

// The readback has a report name of its own, which keeps it apart from the first process's report
// in the same folder. It leaves no checkpoint, since that is what a first process hands on to a
// readback.
TEST_F(UiCheckFinishRunTest, APassingReadbackWritesItsReadbackReportOnly) {
  sealed_case::install_ui_check_state(passing_state(true, root.path()));

  EXPECT_EQ(finish("finish", true), 0);
  EXPECT_TRUE(written("ui-readback.json").passed);
  EXPECT_FALSE(fs::exists(root / "ui-report.json"));
  EXPECT_FALSE(fs::exists(root / "ui-checkpoint.json"));
}

TEST_F(UiCheckFinishRunTest, WhileACaptureCaseRunsItsFamilyFinishesAndWritesAndTheChatCheckIsUntouched) {
  struct Calls {
    std::vector<std::string> finishes;
    std::vector<bool> reports;
  };
  // Shared between the test and both callbacks, so that all of them work on one record however the
  // callbacks are stored.
  auto calls = std::make_shared<Calls>();
  install_capture_hand_over(CaptureHandOver{
      [calls](host::AppHandle app, std::string code, bool driver_ok) -> core::Task<void> {
        calls->finishes.push_back(code + (driver_ok ? " ok" : " failed"));
        // The hand-over replaces the whole finish, including the request to exit. Without this
        // line the helper's join would never return, and its 1 is the status checked below.
        app.shell->request_exit(1);
        co_return;
      },
      [calls](bool private_webview) -> core::Status {
        calls->reports.push_back(private_webview);
        return core::fail("report_write_failed");
      }});
  // Its own agent server is the family's to stop.
  hold_owned_agent_service(testing::agent_service_at("http://127.0.0.1:9"));
  auto state = passing_state(false, root.path());
  state.report.sidecar_stopped = false;
  sealed_case::install_ui_check_state(state);

  EXPECT_EQ(finish("capture_readiness_timeout", false), 1);
  EXPECT_EQ(calls->finishes, std::vector<std::string>{"capture_readiness_timeout failed"});
  // sidecar_stopped went in as false and is still false, so the chat check's own finish did not
  // touch the state.
  EXPECT_EQ(sealed_case::ui_check_state(), state);

  for (bool private_webview : {true, false}) {
    state.report.private_webview = private_webview;
    // With a hand-over installed the write is passed on to the family, which gets just the
    // private_webview flag, and its error comes back unchanged.
    auto written = write_ui_check_report(state);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "report_write_failed");
  }
  EXPECT_EQ(calls->reports, (std::vector<bool>{true, false}));
  // Neither the finish nor the two writes left a file of the chat check behind.
  EXPECT_TRUE(fs::is_empty(root.path()));
}

TEST_F(UiCheckFinishRunTest, TheNativeImportCheckLeavesItsOwnReportAndCheckpoint) {
  sealed_case::install_ui_check_state(passing_import_state(false, root.path()));
  EXPECT_EQ(finish("native_done", true), 0);
  auto report = parse_import_report(testing::read_file(root / "native-import-report.json"));
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->passed);
  EXPECT_EQ(report->phase, "complete");
  auto checkpoint = parse_import_checkpoint(testing::read_file(root / "native-import-checkpoint.json"));
  ASSERT_TRUE(checkpoint) << checkpoint.error().message;
  EXPECT_EQ(checkpoint->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(checkpoint->session_id, "m1");
  EXPECT_EQ(checkpoint->account, 7);
  EXPECT_EQ(checkpoint->report, *report);
  EXPECT_FALSE(fs::exists(root / "ui-report.json"));
  EXPECT_FALSE(fs::exists(root / "ui-checkpoint.json"));

  // Without a meeting or an account recorded the checkpoint is not written.
  for (bool meeting : {false, true}) {
    // Removes the checkpoint written by the passing run, which would otherwise satisfy nothing but
    // break the check for absence at the end of the round.
    fs::remove(root / "native-import-checkpoint.json");
    auto state = passing_import_state(false, root.path());
    if (meeting) {
      state.recorded_account.reset();
    } else {
      state.session_id.reset();
    }
    sealed_case::install_ui_check_state(state);
    EXPECT_EQ(finish("native_done", true), 1);
    report = parse_import_report(testing::read_file(root / "native-import-report.json"));
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->passed);
    EXPECT_EQ(report->phase, "native_checkpoint_write_failed");
    EXPECT_FALSE(fs::exists(root / "native-import-checkpoint.json"));
  }
}

TEST_F(UiCheckFinishRunTest, ANativeImportReadbackWritesItsReadbackReportOnly) {
  sealed_case::install_ui_check_state(passing_import_state(true, root.path()));
  EXPECT_EQ(finish("finish", true), 0);
  auto report = parse_import_report(testing::read_file(root / "native-import-readback.json"));
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->passed);
  // Compares the full listing of the folder, so any further file, be it a checkpoint or a chat
  // report, fails the test.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(root.path()), fs::directory_iterator()),
            std::vector<fs::path>{root / "native-import-readback.json"});
}

}  // namespace
}  // namespace quorvil::selfcheck
