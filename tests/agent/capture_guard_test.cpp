// The capture guard of the UI self-check: one refusal per broken condition, in order.
#include "sealed_case/capture_guard.h"

#include <gtest/gtest.h>

#include <functional>

#include "sealed_case/ui_check_state.h"
#include "storage/account_scope.h"
#include "sealed_case/ui_check_root_marker.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::agent {
namespace {

namespace fs = std::filesystem;
constexpr std::uint16_t kCheckPort = 4555;

class CaptureGuardTest : public ::testing::Test {
 protected:
  // The root is made canonical because the guard refuses one that is not, and a temporary path can
  // lead through a link. The home folder must exist, since a later step makes it the working
  // directory.
  void SetUp() override {
    root = fs::canonical(dir.path());
    testing::write_file(root / std::string(sealed_case::kStandaloneUiMarker), std::string(sealed_case::kStandaloneUiMarkerContent));
    fs::create_directories(root / "home");
  }
  // The check state, the run record and the active account are installed outside the fixture, so
  // they are taken away here or the next test would start with them.
  void TearDown() override {
    sealed_case::install_ui_check_state(std::nullopt);
    sealed_case::install_ui_check_run_record(std::nullopt);
    storage::set_active_account_scope(std::nullopt);
  }
  // A capture that may ask a model; `change` breaks one thing of it.
  void prepare(const std::function<void()>& change) {
    // Every value the guard compares is set again for each row, which undoes what the previous row
    // changed. `change` has to run last, or these lines would overwrite it.
    env.set("HOME", (root / "home").string()).set("QUORVIL_SESSIONS_DIR", (root / "sessions").string());
    sealed_case::install_ui_check_run_record(sealed_case::UiCheckRunRecord{false, 2, root});
    // The closing 8 is the account of the check and matches the scope set on the next line; a row
    // that alters either side gets capture_account_changed.
    sealed_case::install_ui_check_state(sealed_case::UiCheckState{kCheckPort, root, 2, 5, 8});
    storage::set_active_account_scope(8);
    change();
  }

  testing::TempDir dir;
  fs::path root;
  testing::ScopedEnv env;
};

TEST_F(CaptureGuardTest, EachBrokenConditionHasItsCode) {
  testing::ScopedCwd cwd(root);
  using Change = std::function<void()>;
  // The arguments are captured by value because the returned change runs later, from prepare(),
  // when this call's parameters are gone.
  auto state = [&](std::uint16_t port, std::optional<std::int64_t> account) {
    return [=, this] { sealed_case::install_ui_check_state(sealed_case::UiCheckState{port, root, 2, 5, account}); };
  };
  auto run = [&](bool forbidden, int mode) {
    return [=, this] { sealed_case::install_ui_check_run_record(sealed_case::UiCheckRunRecord{forbidden, mode, root}); };
  };
  struct Case {
    const char* name;
    Change change;
    // The port handed to the guard, separate from the one in the installed state: 4556 against the
    // installed 4555 gives capture_port_changed.
    std::uint16_t port;
    std::optional<std::string_view> code;
  };
  // The row that forbids model actions also passes port 0 and still expects the forbidden code,
  // which pins that check ahead of the port check.
  const Case cases[] = {
      {"allowed", [] {}, kCheckPort, std::nullopt},
      {"the last mode that may ask a model", run(false, 13), kCheckPort, std::nullopt},
      {"no run record", [] { sealed_case::install_ui_check_run_record(std::nullopt); }, kCheckPort, "sealed_capture_required"},
      {"no check state", [] { sealed_case::install_ui_check_state(std::nullopt); }, kCheckPort, "capture_state_missing"},
      {"model actions forbidden", run(true, 2), 0, "capture_model_actions_forbidden"},
      {"mode 9", run(false, 9), kCheckPort, "capture_model_actions_forbidden"},
      {"mode 3", run(false, 3), kCheckPort, "capture_model_actions_forbidden"},
      {"mode 14", run(false, 14), kCheckPort, "capture_model_actions_forbidden"},
      {"port 0", [] {}, 0, "capture_port_changed"},
      {"another port", [] {}, 4556, "capture_port_changed"},
      {"no account", state(kCheckPort, std::nullopt), kCheckPort, "capture_account_changed"},
      {"account 0", state(kCheckPort, 0), kCheckPort, "capture_account_changed"},
      {"nobody signed in", [] { storage::set_active_account_scope(std::nullopt); }, kCheckPort, "capture_account_changed"},
      {"someone else", [] { storage::set_active_account_scope(9); }, kCheckPort, "capture_account_changed"},
      {"unmarked root", [this] { fs::remove(root / std::string(sealed_case::kStandaloneUiMarker)); }, kCheckPort,
       "capture_isolation_changed"},
      {"another home", [this] { env.set("HOME", root.string()); }, kCheckPort, "capture_isolation_changed"},
      {"another sessions root", [this] { env.set("QUORVIL_SESSIONS_DIR", (root / "other").string()); }, kCheckPort,
       "capture_isolation_changed"},
      {"a root that is not canonical",
       [this] { sealed_case::install_ui_check_run_record(sealed_case::UiCheckRunRecord{false, 2, root / "home" / ".."}); }, kCheckPort,
       "capture_isolation_changed"},
  };
  for (const auto& c : cases) {
    // The unmarked root row deletes this file and prepare() does not restore it, so without this
    // write the rows after it would be refused for the missing marker.
    testing::write_file(root / std::string(sealed_case::kStandaloneUiMarker), std::string(sealed_case::kStandaloneUiMarkerContent));
    prepare(c.change);
    EXPECT_EQ(sealed_case::capture_sidecar_guard(c.port), c.code) << c.name;
  }
  // Puts back a state that passes, since the last row left a root that is not canonical. The
  // working directory is then the one thing wrong.
  prepare([] {});
  testing::ScopedCwd elsewhere(root / "home");
  EXPECT_EQ(sealed_case::capture_sidecar_guard(kCheckPort), "capture_isolation_changed");
}

}  // namespace
}  // namespace quorvil::agent
