// The screen-context check's records: the report's rule in both runs, the checkpoint written
// and read strictly within its bounds, the stored screenshot's reader, and the fresh-process
// readback over a meeting store in the check root.
#include "selfcheck/visual_check/visual_records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "core/json_write.h"
#include "core/png_codec.h"
#include "core/sha256.h"
#include "sealed_case/ui_check_case.h"
#include "selfcheck/visual_check/visual_readback.h"
#include "selfcheck/visual_check/visual_storage.h"
#include "support/meeting_fixture.h"
#include "support/run_task.h"
#include "selfcheck/fixture_marker.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

// The one id the shown meetings are stored under. Other ids in the tests differ from it in a
// single respect, so a refusal can be traced to that respect.
constexpr std::string_view kMeeting = "2026-03-01_100000_Standalone_synthetic_visual_QA";

// Baseline that satisfies the first run's rule. Tests start from it and change one field, so a
// changed verdict comes from that field alone. The flag fresh_process_readback is left unset
// because it belongs to the other run.
VisualCheckReport live_report() {
  VisualCheckReport r;
  r.passed = true;
  r.phase = "complete";
  r.fixture_owned = r.fixture_marker_present = r.display_positive_control = r.app_excluded = true;
  r.display_pixels_released = r.fixture_pixels_released = r.ai_request_completed = r.ai_accepted = true;
  r.reader_matches_fixture = r.reference_reload_matches = true;
  r.capture_attempts = 3;
  r.model_requests = 1;
  r.references_saved = 1;
  r.fixture_bytes = 900;
  return r;
}

// Baseline for the second run. Capture attempts, model requests and the live flags stay unset,
// since a readback that carries any of those tried in the table below is refused. The full
// readback test also compares a real report with this one, field for field.
VisualCheckReport readback_report() {
  VisualCheckReport r;
  r.passed = true;
  r.phase = "complete";
  r.fixture_marker_present = r.reader_matches_fixture = r.reference_reload_matches = true;
  r.fresh_process_readback = true;
  r.references_saved = 1;
  r.fixture_bytes = 900;
  return r;
}

// A 160 × 120 RGB picture with the marker in 10-pixel cells at (12, 9), or plain grey.
std::vector<std::uint8_t> fixture_png(bool marker = true) {
  core::RgbImage image{.pixels = std::vector<std::uint8_t>(160 * 120 * 3, 0x80), .width = 160, .height = 120};
  // With marker false the condition fails at once, so nothing is drawn and the picture stays grey
  // at the same dimensions.
  for (int y = 0; marker && y < 80; ++y) {
    for (int x = 0; x < 80; ++x) {
      // Cells are numbered row by row, eight to a row: the pixel x = 37, y = 25 lies in column 3
      // of row 2, which is bit 2 * 8 + 3 = 19.
      const bool set = fixture_marker_bit((y / 10) * 8 + x / 10);
      // Three bytes per pixel and no row padding: the marker's first pixel starts at byte (9 * 160
      // + 12) * 3 = 4356. The 80-pixel square ends at column 91 and row 88, inside the picture.
      std::uint8_t* p = image.pixels.data() + ((9 + y) * 160 + 12 + x) * 3;
      p[0] = set ? 0xe9 : 0x12;
      p[1] = set ? 0x00 : 0xd9;
      p[2] = set ? 0xd4 : 0x3c;
    }
  }
  return *core::encode_png_rgb(image);
}

// Built from the iterator range, so zero bytes inside the PNG are kept; construction from a C
// string would stop at the first one and change both the digest and the stored file.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(VisualReportContractTest, EachRunHasItsOwnRule) {
  struct Case {
    std::string name;
    std::function<void(VisualCheckReport&)> change;
    // Selects the baseline report and is also passed to the rule, so a report is judged as the run
    // it imitates.
    bool readback;
    bool passes;
  };
  // The failing entries each break one field of a passing report. The size entry is one byte past
  // the limit: 4 * 1024 * 1024 = 4,194,304. Attempts are refused at 0 and 11 in a first run, while
  // a readback is refused for even one.
  const Case cases[] = {
      {"a passing first run", [](auto&) {}, false, true},
      {"a passing readback", [](auto&) {}, true, true},
      {"eleven capture attempts", [](auto& r) { r.capture_attempts = 11; }, false, false},
      {"no capture attempt", [](auto& r) { r.capture_attempts = 0; }, false, false},
      {"two model requests", [](auto& r) { r.model_requests = 2; }, false, false},
      {"pixels kept by a holder", [](auto& r) { r.display_pixels_released = false; }, false, false},
      {"a readback with a live flag", [](auto& r) { r.ai_accepted = true; }, true, false},
      {"a readback that captured", [](auto& r) { r.capture_attempts = 1; }, true, false},
      {"a screenshot over 4 MiB", [](auto& r) { r.fixture_bytes = 4'194'305; }, false, false},
      {"two references", [](auto& r) { r.references_saved = 2; }, true, false},
      {"the first run's flag in a readback", [](auto& r) { r.fresh_process_readback = false; }, true, false},
  };
  for (const auto& c : cases) {
    auto report = c.readback ? readback_report() : live_report();
    c.change(report);
    EXPECT_EQ(visual_report_passes(report, c.readback), c.passes) << c.name;
    EXPECT_EQ(visual_report_contract_holds(report, c.readback), c.passes) << c.name;
  }
  // Here the two functions part. The report keeps its passing values but names an intermediate
  // phase: the contract still holds, yet the run does not count as passed. Code that needs a
  // finished run must therefore ask visual_report_passes.
  auto unfinished = live_report();
  unfinished.phase = "visual_owned_fixture_ai_decision";
  EXPECT_TRUE(visual_report_contract_holds(unfinished, false));
  EXPECT_FALSE(visual_report_passes(unfinished, false));
}

TEST(VisualMeetingIdTest, OnlyARealTimeStampBeforeTheChecksNameIsAccepted) {
  // The shape alone is not enough: 30 February and hour 25 have the right digits but are no real
  // time. The match also covers the whole string, so a one-digit month, a trailing "-2" or a
  // letter after the seconds is refused.
  const std::pair<std::string_view, bool> cases[] = {
      {kMeeting, true},
      {"2026-02-30_100000_Standalone_synthetic_visual_QA", false},
      {"2026-03-01_250000_Standalone_synthetic_visual_QA", false},
      {"2026-3-01_100000_Standalone_synthetic_visual_QA", false},
      {"2026-03-01_100000_Standalone_synthetic_visual_QA-2", false},
      {"2026-03-01_100000x_Standalone_synthetic_visual_QA", false},
      {"_Standalone_synthetic_visual_QA", false},
      {"2026-03-01_100000_Other_meeting", false},
  };
  for (const auto& [id, accepted] : cases) EXPECT_EQ(is_visual_meeting_id(id), accepted) << id;
}

// Gives each test a root with its own sessions folder, an installed check case and one completed
// meeting. Tests then spoil one of these, or the files laid over them, and look at the code that
// comes back.
class VisualCheckStoreTest : public sessions::MeetingStoreTest {
 protected:
  // The storage check refuses a root reached through a link, as the "linked" case below shows. A
  // temporary directory may itself lie behind a link, so the path is resolved first.
  VisualCheckStoreTest() : m_root(fs::canonical(dir())) {
    m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
    install_case(3);
    make_meeting(std::string(kMeeting), storage::SessionState::Completed);
  }
  // The installed case is reached through free functions and so outlives the fixture object;
  // clearing it keeps it from reaching the next test in this process.
  ~VisualCheckStoreTest() override { sealed_case::clear_ui_check_case(); }

  // Clears before installing because a test may call this again after the constructor already has.
  // The ASSERT only returns from this helper: the caller goes on after a failure, though the test
  // is marked as failed.
  void install_case(int which) {
    sealed_case::clear_ui_check_case();
    sealed_case::UiCheckCase record;
    record.which = which;
    record.root = m_root;
    ASSERT_TRUE(sealed_case::init_capture_check_state(record));
  }

  fs::path visual_dir() const { return data(std::string(kMeeting)) / "visual-context"; }
  fs::path checkpoint_file() const { return m_root / kVisualCheckpointFile; }

  // The screenshot and its one reference stored for the meeting.
  visual::VisualReference store(const std::vector<std::uint8_t>& png) {
    // The image is named after the digest of its own bytes. The readback relies on this: a
    // checkpoint whose reference names any file other than its digest plus ".png" is refused.
    visual::VisualReference reference{std::nullopt, "visual-1", "PROJECT ATLAS", 1000, 900, 1100,
                                      core::sha256_hex(text_of(png)) + ".png"};
    write(visual_dir() / reference.image_file, text_of(png));
    write(visual_dir() / "references.json", *visual::serialize_visual_reference({reference}));
    return reference;
  }
  // What another process of the account would have left.
  VisualCheckpoint checkpoint_of(const std::vector<std::uint8_t>& png, const visual::VisualReference& reference) {
    // The process id only has to differ from the current one, because a checkpoint bearing the
    // reader's own id is refused as not fresh. Adding 1 is enough; no such process need exist.
    return {kUser, static_cast<std::uint32_t>(::getpid()) + 1, std::string(kMeeting), core::sha256_hex(text_of(png)),
            checkpoint_reference(reference), live_report()};
  }
  // Writes the checkpoint as text so that a test can go beyond what a JSON object can hold. The
  // tail goes in just before the closing brace: {"a":1} with the tail ,"a":2 becomes
  // {"a":1,"a":2}, a key given twice.
  void leave(const VisualCheckpoint& checkpoint, std::string tail = {}) {
    std::string text = core::to_json_value(checkpoint).dump();
    if (!tail.empty()) text.insert(text.size() - 1, tail);
    write(checkpoint_file(), text);
  }
  // Reduces the outcome to one string, "passed" or the error code, so that a table can compare
  // success and failure in the same way.
  std::string readback() {
    auto report = run_visual_readback(m_root, kUser);
    return report ? "passed" : report.error().message;
  }

  fs::path m_root;
  testing::ScopedEnv m_env;
};

TEST_F(VisualCheckStoreTest, TheStorageIsTheRootsOwnDuringTheCheckForASignedInAccount) {
  EXPECT_EQ(*verify_visual_check_storage(m_root), kUser);
  EXPECT_EQ(verify_visual_check_storage("relative").error().message, "visual_seal_required");
  // This path leads to the root itself but is not spelled in its resolved form, and that alone
  // gets it refused.
  EXPECT_EQ(verify_visual_check_storage(m_root / "sessions" / "..").error().message, "visual_seal_required");
  fs::create_directory_symlink(m_root, m_root / "linked");
  EXPECT_EQ(verify_visual_check_storage(m_root / "linked").error().message, "visual_seal_required");
  m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "elsewhere").string());
  // The folder exists and even lies under the root, so the refusal is about which folder holds the
  // sessions, not about a missing one.
  fs::create_directories(m_root / "elsewhere");
  EXPECT_EQ(verify_visual_check_storage(m_root).error().message, "visual_private_storage_required");
  // The valid folder is put back first; otherwise the next refusal could still come from the
  // storage rule instead of the missing account. The account is restored below for the same reason
  // before the case number changes.
  m_env.set("QUORVIL_SESSIONS_DIR", (m_root / "sessions").string());
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(verify_visual_check_storage(m_root).error().message, "visual_auth_required");
  storage::set_active_account_scope(kUser);
  install_case(4);
  EXPECT_EQ(verify_visual_check_storage(m_root).error().message, "visual_seal_required");
}

TEST_F(VisualCheckStoreTest, TheCheckpointIsWrittenOnceForTheSignedInAccount) {
  const auto png = fixture_png();
  const auto reference = store(png);
  // Only the account varies between calls; picture, reference and report stay the same, so the
  // account or an existing file must explain a refusal.
  auto write_for = [&](std::int64_t account) {
    auto written = quorvil::testing::run(write_visual_checkpoint(account, m_root, std::string(kMeeting), png,
                                                                 {reference}, live_report()));
    return written ? std::string("written") : written.error().message;
  };
  EXPECT_EQ(write_for(kUser + 1), "visual_account_scoped_write_failed");
  // A refused write must not leave a file behind, since the next call, for the right account, has
  // to find the place free.
  EXPECT_FALSE(fs::exists(checkpoint_file()));
  EXPECT_EQ(write_for(kUser), "written");
  struct stat info {};
  ASSERT_EQ(::stat(checkpoint_file().c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = read(checkpoint_file());
  EXPECT_LE(text.size(), kVisualCheckpointLimit);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  auto back = read_visual_checkpoint(m_root);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(back->image_sha256 + ".png", reference.image_file);
  EXPECT_EQ(visual_reference_of(back->reference), reference);
  // The key is absent from the text altogether, not written as null, and the reference still
  // compares equal after the round trip above.
  EXPECT_EQ(text.find("placementStartUtf16"), std::string::npos);
  // A second run into the same root, and a readback in the process that wrote it.
  EXPECT_EQ(write_for(kUser), "visual_account_scoped_write_failed");
  // Comparing the full text shows that the refused second write neither truncated nor replaced the
  // first checkpoint.
  EXPECT_EQ(read(checkpoint_file()), text);
  EXPECT_EQ(readback(), "visual_fresh_checkpoint_required");
}

TEST_F(VisualCheckStoreTest, TheCheckpointIsReadStrictlyWithinItsBound) {
  const auto png = fixture_png();
  const auto checkpoint = checkpoint_of(png, store(png));
  const std::string text = core::to_json_value(checkpoint).dump();
  // Padding in the reference's transcript text brings the file to an exact size.
  auto sized = [&](std::size_t size) {
    auto padded = checkpoint;
    // Each 'x' is one byte and needs no JSON escape, so the file grows by exactly the padding's
    // length. The subtraction is unsigned, so the requested size must not be below that of the
    // unpadded text.
    padded.reference.transcript_text += std::string(size - text.size(), 'x');
    leave(padded);
    return read_visual_checkpoint(m_root);
  };
  // The bound is inclusive: 32 * 1024 = 32,768 bytes are read, one byte more is refused.
  EXPECT_TRUE(sized(32'768));
  EXPECT_EQ(sized(32'769).error().message, "visual_checkpoint_invalid");
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string code;
  };
  // Only an absent file counts as unavailable; whatever is present but unacceptable is invalid.
  // The repeated "pid" matters because a parser that keeps the last value would silently take the
  // second one.
  const Case cases[] = {
      {"missing", [&] { fs::remove(checkpoint_file()); }, "visual_checkpoint_unavailable"},
      {"an extra key", [&] { leave(checkpoint, R"(,"extra":1)"); }, "visual_checkpoint_invalid"},
      {"a key twice", [&] { leave(checkpoint, R"(,"pid":1)"); }, "visual_checkpoint_invalid"},
      {"an extra key in the reference",
       [&] {
         auto json = core::to_json_value(checkpoint);
         json["reference"]["extra"] = 1;
         write(checkpoint_file(), json.dump());
       },
       "visual_checkpoint_invalid"},
      {"a link to a valid file",
       [&] {
         // The link's target holds a valid checkpoint, so the link itself is the only reason left
         // for the refusal.
         leave(checkpoint);
         fs::rename(checkpoint_file(), m_root / "real.json");
         fs::create_symlink(m_root / "real.json", checkpoint_file());
       },
       "visual_checkpoint_invalid"},
      {"a folder", [&] { fs::create_directory(checkpoint_file()); }, "visual_checkpoint_invalid"},
      {"not JSON", [&] { write(checkpoint_file(), "{"); }, "visual_checkpoint_invalid"},
  };
  for (const auto& c : cases) {
    // Clears whatever the previous case left, be it a file, a link or a folder. For a link this
    // removes the link and not its target.
    fs::remove_all(checkpoint_file());
    c.make();
    auto read_back = read_visual_checkpoint(m_root);
    ASSERT_FALSE(read_back) << c.name;
    EXPECT_EQ(read_back.error().message, c.code) << c.name;
  }
}

TEST_F(VisualCheckStoreTest, AFreshProcessReadsTheScreenshotAndItsReferenceBack) {
  const auto png = fixture_png();
  const auto reference = store(png);
  leave(checkpoint_of(png, reference));
  auto report = run_visual_readback(m_root, kUser);
  ASSERT_TRUE(report) << report.error().message;
  auto expected = readback_report();
  // The baseline's 900 bytes are a placeholder; a real readback reports the size of the stored
  // picture. The comparison then covers the whole report, so a live flag set by mistake would
  // show.
  expected.fixture_bytes = png.size();
  EXPECT_EQ(*report, expected);
}

TEST_F(VisualCheckStoreTest, EachFaultOfACheckpointOrItsMeetingEndsTheReadbackWithItsCode) {
  const auto png = fixture_png();
  const auto reference = store(png);
  const auto good = checkpoint_of(png, reference);
  struct Case {
    std::string name;
    std::function<void(VisualCheckpoint&)> change;
    std::string code;
  };
  // Faults in the checkpoint itself share one code. The last entry is well formed but names a
  // meeting that was not created, so it passes those checks and fails only when the files are
  // read.
  const Case cases[] = {
      {"another account", [](auto& c) { c.account += 1; }, "visual_fresh_checkpoint_required"},
      {"this process", [](auto& c) { c.pid = static_cast<std::uint32_t>(::getpid()); },
       "visual_fresh_checkpoint_required"},
      {"a failed first run", [](auto& c) { c.report.ai_accepted = false; }, "visual_fresh_checkpoint_required"},
      {"30 February", [](auto& c) { c.session_id = "2026-02-30_100000_Standalone_synthetic_visual_QA"; },
       "visual_fresh_checkpoint_required"},
      {"an upper-case digest",
       [](auto& c) {
         // The file name is changed along with the digest, so the two still agree and the letter
         // case alone is at fault. The cast is needed because toupper is undefined for negative
         // char values.
         for (auto& ch : c.image_sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         c.reference.image_file = c.image_sha256 + ".png";
       },
       "visual_fresh_checkpoint_required"},
      {"a digest that is not hexadecimal",
       [](auto& c) {
         // Six characters replace six, so the digest keeps its length of 64 and a length check
         // alone would let this path-like value through.
         c.image_sha256 = "../../" + c.image_sha256.substr(6);
         c.reference.image_file = c.image_sha256 + ".png";
       },
       "visual_fresh_checkpoint_required"},
      {"a screenshot named otherwise", [](auto& c) { c.reference.image_file = "other.png"; },
       "visual_fresh_checkpoint_required"},
      {"another meeting", [](auto& c) { c.session_id = "2026-03-02_100000_Standalone_synthetic_visual_QA"; },
       "visual_reader_failed"},
  };
  for (const auto& c : cases) {
    auto changed = good;
    c.change(changed);
    leave(changed);
    EXPECT_EQ(readback(), c.code) << c.name;
  }
}

TEST_F(VisualCheckStoreTest, AScreenshotReplacedOnDiskFailsTheReadbackContract) {
  const auto png = fixture_png();
  const auto reference = store(png);
  leave(checkpoint_of(png, reference));
  // The grey picture goes under the old name, so the name still matches the checkpoint while the
  // bytes no longer do. The readback has to look at the content to notice.
  write(visual_dir() / reference.image_file, text_of(fixture_png(false)));
  EXPECT_EQ(readback(), "visual_readback_contract_failed");
  // Another reference reloaded from the meeting's files.
  write(visual_dir() / reference.image_file, text_of(png));
  auto moved = reference;
  // One millisecond is enough: the reloaded reference must equal the checkpoint's in its capture
  // time too. The right picture was restored above, so only this difference remains.
  moved.captured_at_ms += 1;
  write(visual_dir() / "references.json", *visual::serialize_visual_reference({moved}));
  EXPECT_EQ(readback(), "visual_readback_contract_failed");
}

TEST_F(VisualCheckStoreTest, TheScreenshotReaderAnswersOnlyAStoredPngWithinItsBound) {
  const auto png = fixture_png();
  const auto reference = store(png);
  auto image = read_visual_check_image(std::string(kMeeting), reference.image_file);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(*image, png);
  // A missing picture and, below, a missing meeting give the same code, so callers cannot tell the
  // two apart by it.
  EXPECT_EQ(read_visual_check_image(std::string(kMeeting), "absent.png").error().message, "visual_reader_failed");
  EXPECT_EQ(read_visual_check_image("2026-03-02_100000_Standalone_synthetic_visual_QA", reference.image_file)
                .error()
                .message,
            "visual_reader_failed");
}

}  // namespace
}  // namespace quorvil::selfcheck
