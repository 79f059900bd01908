// The calendar and sharing check's report, checkpoint and readback files.
#include "selfcheck/session_workflows/workflow_records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "core/json.h"
#include "core/json_write.h"
#include "selfcheck/capture/delegated_verdicts.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

// Baseline the completeness rule accepts for a first run. The table further down spoils one member
// per row, so each value here has to satisfy the rule already; otherwise a row would be refused
// for the wrong reason and prove nothing. `fresh_process_readback` stays at its default, as only
// the later process reports it.
SessionWorkflowsReport passing_workflows_first_run() {
  SessionWorkflowsReport r;
  r.passed = true;
  r.phase = "complete";
  r.ui_mounted = r.fixture_owned = r.content_matches = r.local_unchanged = r.cleanup_complete = true;
  r.calendar_private_webview = r.calendar_opened = r.week_view = r.month_view = r.timezone_visible = true;
  r.calendar_requested = r.calendar_loaded = r.calendar_acknowledged = r.current_marker = true;
  r.summary_published = r.transcript_published = r.summary_reused = r.transcript_reused = true;
  r.copy_or_fallback = r.public_content_matches = r.shares_revoked = r.revocation_denied = true;
  r.calendar_opens = 2;
  r.calendar_requests = r.calendar_acks = r.loads = 1;
  r.prepares = r.share_lists = 4;
  r.share_creates = 2;
  return r;
}

// Baseline for the second process. Calendar and sharing members stay at their defaults on purpose:
// the table shows that a readback claiming `summary_reused`, or even one listing, is refused.
SessionWorkflowsReport passing_readback() {
  SessionWorkflowsReport r;
  r.passed = true;
  r.phase = "complete";
  r.ui_mounted = r.fixture_owned = r.content_matches = r.local_unchanged = r.cleanup_complete = true;
  r.fresh_process_readback = true;
  r.loads = 1;
  return r;
}

// Tries each baseline under both settings of the flag, which selects the rule set, so neither
// report can stand in for the other.
TEST(WorkflowsReportRulesTest, FirstRunAndReadbackEachPassOnlyTheirOwnRules) {
  EXPECT_TRUE(workflows_report_complete(passing_workflows_first_run(), false));
  EXPECT_FALSE(workflows_report_complete(passing_workflows_first_run(), true));
  EXPECT_TRUE(workflows_report_complete(passing_readback(), true));
  EXPECT_FALSE(workflows_report_complete(passing_readback(), false));
  struct Case {
    // Appended to the failed expectation, as the loop gives no other hint of which row broke.
    const char* name;
    bool readback;
    std::function<void(SessionWorkflowsReport&)> change;
  };
  // Counts are exact in both directions: a first run has two calendar opens and two created
  // shares, so 1 open is too few and 3 shares are too many. The rows mix both kinds of report
  // because some members are required in one and refused in the other.
  const std::vector<Case> cases = {
      {"phase not complete", false, [](auto& r) { r.phase = "workflows_cleanup_incomplete"; }},
      {"not passed", true, [](auto& r) { r.passed = false; }},
      {"two loads", false, [](auto& r) { r.loads = 2; }},
      {"a refused action", true, [](auto& r) { r.unexpected_actions = 1; }},
      {"a sharing flag missing", false, [](auto& r) { r.revocation_denied = false; }},
      {"a sharing flag in a readback", true, [](auto& r) { r.summary_reused = true; }},
      {"one calendar open", false, [](auto& r) { r.calendar_opens = 1; }},
      {"a third share", false, [](auto& r) { r.share_creates = 3; }},
      {"a listing in a readback", true, [](auto& r) { r.share_lists = 1; }},
      {"meeting changed", true, [](auto& r) { r.local_unchanged = false; }},
  };
  // Builds a new report for each row, so one row's change can't leak into the next. The same flag
  // chooses the baseline and the rule, which leaves the change as the only reason for a refusal.
  for (const auto& c : cases) {
    auto report = c.readback ? passing_readback() : passing_workflows_first_run();
    c.change(report);
    EXPECT_FALSE(workflows_report_complete(report, c.readback)) << c.name;
  }
}

// Gives each test its own directory, plus one checkpoint the reader accepts as a starting point
// for damaged variants.
class WorkflowsCheckpointTest : public ::testing::Test {
 protected:
  // Resolves links in the temporary path first, so the links a test meets inside the root are
  // those it made itself.
  WorkflowsCheckpointTest() : m_root(fs::canonical(m_dir.path())) {}

  // Filled by position, so the values must follow the member order of the struct. The pid is this
  // process's own plus one, because the reader refuses a checkpoint carrying its own pid; the
  // account matches the default of `read_code`.
  SessionWorkflowsCheckpoint checkpoint() const {
    return SessionWorkflowsCheckpoint{1,
                                      7,
                                      static_cast<std::uint32_t>(::getpid()) + 1,
                                      "quorvil-workflow-42",
                                      "Owned meeting",
                                      "2026-01-02",
                                      std::string(64, 'a'),
                                      passing_workflows_first_run()};
  }
  fs::path file() const { return m_root / kWorkflowsCheckpointFile; }
  // Reduces a read to one string, "ok" or the error code, so that the table can compare successes
  // and failures alike.
  std::string read_code(std::int64_t account = 7) {
    auto read = read_workflows_checkpoint(m_root, account);
    return read ? "ok" : read.error().message;
  }
  // Bypasses the record writer, which lets a test store text that writer would not produce.
  void write_text(const std::string& text) { testing::write_file(file(), text); }

  // Must stay declared before `m_root`: members are initialised in declaration order, and the root
  // is computed from this directory's path.
  testing::TempDir m_dir;
  fs::path m_root;
};

// Pins the stored bytes as well as the round trip: two-space indentation, member order and file
// mode would all survive a plain write-and-read comparison unnoticed.
TEST_F(WorkflowsCheckpointTest, RecordsArePrettyPrivateInKeyOrderAndTheCheckpointReadsBack) {
  ASSERT_TRUE(write_workflows_record(m_root, kWorkflowsCheckpointFile, checkpoint()));
  const std::string text = testing::read_file(file());
  // The expected prefix stops before the pid's value, which differs from run to run.
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"account\": 7,\n  \"pid\": ")) << text;
  EXPECT_NE(text.find("\"digest\": \"aaaa"), std::string::npos);
  EXPECT_NE(text.find("\"report\": {\n    \"passed\": true,\n    \"phase\": \"complete\",\n    \"uiMounted\""),
            std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(*read_workflows_checkpoint(m_root, 7), checkpoint());

  // This file holds the bare report, without the version, account and pid that wrap it in a
  // checkpoint. The ending checked below also rules out a newline after the last brace.
  ASSERT_TRUE(write_workflows_record(m_root, kWorkflowsReadbackFile, passing_readback()));
  const std::string readback = testing::read_file(m_root / kWorkflowsReadbackFile);
  EXPECT_TRUE(readback.starts_with("{\n  \"passed\": true,\n  \"phase\": \"complete\",\n  \"uiMounted\": true,"));
  EXPECT_NE(readback.find("\"freshProcessReadback\": true"), std::string::npos);
  EXPECT_TRUE(readback.ends_with("\"unexpectedActions\": 0\n}")) << readback;
}

// Separates three refusals: no file, a file whose form is wrong, and a well-formed checkpoint that
// belongs to the wrong run. The last gets `workflows_fresh_required`, so changing a code here
// changes what the caller is told.
TEST_F(WorkflowsCheckpointTest, TheReaderAcceptsOnlyAnotherProcesssPassingFirstRun) {
  const core::Json good = core::to_json_value(checkpoint());
  const std::string good_text = good.dump(2);
  // Returns a closure that runs later, in the loop. It captures the good value by copy and edits
  // another copy, so the rows stay independent.
  auto with = [this, good](std::function<void(core::Json&)> change) {
    return [this, good, change] {
      core::Json value = good;
      change(value);
      write_text(value.dump(2));
    };
  };
  // Trailing spaces are legal JSON whitespace, so only the size differs. `size` must not be below
  // the length of the good text, or the unsigned subtraction wraps around.
  auto padded_to = [this, good_text](std::size_t size) {
    return [this, good_text, size] { write_text(good_text + std::string(size - good_text.size(), ' ')); };
  };
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string expected;
  };
  // The size limit lies between two rows: 32,767 bytes are read and 32,768 refused. The
  // repeated-member row puts a second "version" in front by dropping the good text's opening
  // brace, so both copies hold 1 and the repetition alone is at fault.
  const std::vector<Case> cases = {
      {"missing", [] {}, "workflows_checkpoint_missing"},
      {"as written", with([](core::Json&) {}), "ok"},
      {"as an array in member order", [&] {
         core::Json array = core::Json::array();
         // In an array the position is the only link to a member, so this list has to follow the
         // struct's order.
         for (const char* key : {"version", "account", "pid", "session", "title", "date", "digest", "report"}) {
           array.push_back(good.at(key));
         }
         write_text(array.dump());
       }, "ok"},
      {"with its report as an array", with([](core::Json& v) {
         const core::Json members = core::to_json_value(passing_workflows_first_run());
         core::Json report = core::Json::array();
         // Depends on iteration giving the report's members in the order they were serialised, for
         // the same positional reason.
         for (const auto& [key, value] : members.items()) report.push_back(value);
         v["report"] = report;
       }), "ok"},
      {"32,767 bytes", padded_to(32'767), "ok"},
      {"32,768 bytes", padded_to(32'768), "workflows_checkpoint_invalid"},
      {"an extra member", with([](core::Json& v) { v["extra"] = 1; }), "workflows_checkpoint_invalid"},
      {"a missing member", with([](core::Json& v) { v.erase("date"); }), "workflows_checkpoint_invalid"},
      {"an extra report member", with([](core::Json& v) { v["report"]["extra"] = 1; }),
       "workflows_checkpoint_invalid"},
      {"a repeated member", [&] { write_text("{\"version\": 1," + good_text.substr(1)); },
       "workflows_checkpoint_invalid"},
      {"a meeting id naming a path", with([](core::Json& v) { v["session"] = "../other"; }),
       "workflows_checkpoint_invalid"},
      {"an upper-case digest", with([](core::Json& v) { v["digest"] = std::string(64, 'A'); }),
       "workflows_checkpoint_invalid"},
      {"a short digest", with([](core::Json& v) { v["digest"] = std::string(63, 'a'); }),
       "workflows_checkpoint_invalid"},
      {"a link to a valid file", [&] {
         // The link leads to content that would be accepted in a plain file, so the refusal can
         // only come from the link.
         write_text(good_text);
         fs::rename(file(), m_root / "real.json");
         fs::create_symlink(m_root / "real.json", file());
       }, "workflows_checkpoint_invalid"},
      {"version 2", with([](core::Json& v) { v["version"] = 2; }), "workflows_fresh_required"},
      {"another account", with([](core::Json& v) { v["account"] = 8; }), "workflows_fresh_required"},
      {"the reader's own pid", with([](core::Json& v) { v["pid"] = static_cast<std::uint32_t>(::getpid()); }),
       "workflows_fresh_required"},
      {"a readback's report", with([](core::Json& v) { v["report"]["freshProcessReadback"] = true; }),
       "workflows_fresh_required"},
      {"a failed report", with([](core::Json& v) { v["report"]["shareCreates"] = 3; }), "workflows_fresh_required"},
  };
  for (const auto& c : cases) {
    // Clears what the last row left. For a link this removes the link itself; otherwise the next
    // write would go through it into `real.json`.
    fs::remove(file());
    c.make();
    EXPECT_EQ(read_code(), c.expected) << c.name;
  }
}

// Covers the two places where a write can be blocked, the final name and the temporary name, and
// checks that neither attempt damages or leaves anything.
TEST_F(WorkflowsCheckpointTest, ALinkedTargetOrAFolderInTheTemporaryFilesPlaceFailsTheWrite) {
  const fs::path report = m_root / kWorkflowsReportFile;
  testing::write_file(m_root / "elsewhere.json", "kept");
  fs::create_symlink(m_root / "elsewhere.json", report);
  EXPECT_EQ(write_workflows_record(m_root, kWorkflowsReportFile, passing_workflows_first_run()).error().message,
            "report_path_invalid");
  // `symlink_status` looks at the link rather than its target, so this proves the link was not
  // replaced; the next line proves it was not written through.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(report)));
  EXPECT_EQ(testing::read_file(m_root / "elsewhere.json"), "kept");
  fs::remove(report);
  // A folder occupies the name the writer needs for its temporary file, so the write fails before
  // anything appears under the final name.
  fs::create_directory(m_root / ".session-workflows-report.json.new");
  EXPECT_EQ(write_workflows_record(m_root, kWorkflowsReportFile, passing_workflows_first_run()).error().message,
            "report_write_failed");
  EXPECT_FALSE(fs::exists(report));
}

}  // namespace
}  // namespace quorvil::selfcheck
