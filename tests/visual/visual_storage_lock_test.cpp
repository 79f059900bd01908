// The one storage lock over every visual-context folder and what it guards: two meetings
// committing and associating at once never interleave their index files; a process killed at
// any point of its commits leaves both index files whole and every image they name complete
// under its SHA-256 name (QUORVIL_VISUAL_STORAGE_KILLS sets the kills, 10 by default;
// tests/tools/visual-storage-kill-loop runs 200); and a lock left by an exception refuses every
// later storage step. The poisoning case runs in a process of its own: the poison lasts for the
// process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>

#include "core/sha256.h"
#include "support/child_output.h"

#include "support/temp_dir.h"
#include "visual/commit_fixture.h"
#include "visual/decision_commit.h"
#include "visual/speech_association.h"
#include "visual/visual_store.h"

namespace quorvil::visual {
namespace {

using fixtures::answer;
using fixtures::frame_of;
using fixtures::pending_request;

constexpr int kRounds = 200;

// A 320 × 180 screenshot no other round of any meeting has.
std::vector<std::uint8_t> round_png(int meeting, int round) {
  core::RgbImage image{.pixels = std::vector<std::uint8_t>(320 * 180 * 3, 0), .width = 320, .height = 180};
  for (std::size_t at = 0; at < image.pixels.size(); at += 3) {
    image.pixels[at] = static_cast<std::uint8_t>(meeting);
    image.pixels[at + 1] = static_cast<std::uint8_t>(round);
    image.pixels[at + 2] = static_cast<std::uint8_t>(round >> 8);
  }
  return *core::encode_png_rgb(image);
}

// Each step under the session's own lock, as the recording's tasks take it.
void run_meeting(LockedVisualSession& locked, int meeting) {
  for (int round = 0; round < kRounds; ++round) {
    const std::string line = "m" + std::to_string(meeting) + "-" + std::to_string(round);
    core::PoisonableMutex::Guard guard(locked.lock);
    auto& session = locked.session;
    auto saved = commit_visual_reference(
        session, pending_request(session, line, {frame_of(round_png(meeting, round), round, round)}), answer(1));
    ASSERT_TRUE(saved) << saved.error().message;
    ASSERT_EQ(saved->size(), 1u);
    associate_speech_with_saved_image(session, saved->front().image_file, line + "-later", round, "again");
  }
}

TEST(VisualStorageLockTest, TwoMeetingsCommittingAtOnceKeepEveryReference) {
  // Every step flushes to the device; in memory the rounds interleave as densely.
  quorvil::testing::TempDir dir(quorvil::testing::memory_backed_parent());
  LockedVisualSession one{.lock = {}, .session = new_visual_capture_session(dir / "one" / "visual-context")};
  LockedVisualSession two{.lock = {}, .session = new_visual_capture_session(dir / "two" / "visual-context")};
  std::thread other([&] { run_meeting(two, 2); });
  run_meeting(one, 1);
  other.join();
  EXPECT_FALSE(one.lock.poisoned() || two.lock.poisoned());
  for (auto [session, meeting] : {std::pair{&one.session, 1}, std::pair{&two.session, 2}}) {
    auto stored = load_visual_references(session->visual_dir);
    ASSERT_TRUE(stored) << stored.error().message;
    ASSERT_EQ(stored->size(), 2u * kRounds);
    for (int round = 0; round < kRounds; ++round) {
      const std::string line = "m" + std::to_string(meeting) + "-" + std::to_string(round);
      EXPECT_EQ((*stored)[2 * round].transcript_id, line);
      EXPECT_EQ((*stored)[2 * round + 1].transcript_id, line + "-later");
      EXPECT_EQ((*stored)[2 * round + 1].image_file, (*stored)[2 * round].image_file);
    }
    EXPECT_EQ(session->references, *stored);
  }
}

// Commits a new screenshot and ties a later line to it, round after round, reporting each
// round on `progress`; ends the process at the first failure.
[[noreturn]] void commit_until_killed(const std::filesystem::path& folder, int kill, int progress) {
  auto session = new_visual_capture_session(folder);
  for (int round = 0;; ++round) {
    const std::string line = "k" + std::to_string(kill) + "-" + std::to_string(round);
    auto saved = commit_visual_reference(
        session, pending_request(session, line, {frame_of(round_png(kill, round), round, round)}), answer(1));
    if (!saved || saved->size() != 1) ::_exit(1);
    associate_speech_with_saved_image(session, saved->front().image_file, line + "-later", round, "again");
    if (::write(progress, "x", 1) != 1) ::_exit(1);
  }
}

std::string file_digest_name(const std::filesystem::path& path) {
  const std::string bytes = quorvil::testing::read_file(path);
  return core::sha256_hex(bytes) + path.extension().string();
}

TEST(VisualStorageLockTest, KilledCommitsLeaveWholeIndexFilesAndImages) {
  namespace fs = std::filesystem;
  const int kills = quorvil::testing::kill_count("QUORVIL_VISUAL_STORAGE_KILLS", 10);
  quorvil::testing::TempDir dir;
  const fs::path folder = dir / "visual-context";
  std::mt19937 random(20261228);
  std::size_t most = 0;
  for (int kill = 0; kill < kills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    const int steps = kill % 3;
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random));
    ASSERT_TRUE(quorvil::testing::kill_forked_after_steps(
        steps, [&](int progress) { commit_until_killed(folder, kill, progress); }, delay));
    auto references = load_visual_references(folder);
    ASSERT_TRUE(references) << references.error().message;
    ASSERT_TRUE(load_removed_images(folder));
    ASSERT_GE(references->size(), most);
    most = references->size();
    for (const auto& reference : *references) {
      ASSERT_TRUE(fs::exists(folder / reference.image_file)) << reference.image_file;
    }
    if (!fs::exists(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".tmp") || name == "references.json" || name == "removed-images.json") continue;
      EXPECT_EQ(file_digest_name(entry.path()), name);
    }
  }
  std::printf("visual storage kill loop: %d kills, %zu references kept\n", kills, most);
}

TEST(VisualStorageLockTest, PoisonedLockRefusesEveryStorageStep) {
  auto options =
      quorvil::testing::disabled_test_child("VisualStorageLockChild.DISABLED_PoisonedLockRefusesEveryStorageStep", {});
  options.pipe_stdout = false;
  EXPECT_TRUE(quorvil::testing::child_succeeds(options));
}

TEST(VisualStorageLockChild, DISABLED_PoisonedLockRefusesEveryStorageStep) {
  fixtures::DiagnosticsMode mode(false);
  quorvil::testing::TempDir dir;
  auto session = new_visual_capture_session(dir / "visual-context");
  const auto png = fixtures::plain_png(8, 8, 1);
  ASSERT_TRUE(commit_visual_reference(session, pending_request(session, "t1", {frame_of(png, 1, 1)}), answer(1)));
  try {
    core::PoisonableMutex::Guard holder(visual_storage_lock());
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(visual_storage_lock().poisoned());
  auto refused = commit_visual_reference(session, pending_request(session, "t2", {frame_of(png, 2, 2)}), answer(1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Screen-context storage unavailable");

  session.full_diagnostics = true;
  fixtures::DiagnosticsMode full(true);
  associate_speech_with_saved_image(session, session.references[0].image_file, "t3", 5, "words");
  const auto failed = fixtures::events_named(session.visual_dir, "speech_association_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["error"], "Screen-context storage unavailable");
  EXPECT_EQ(load_visual_references(session.visual_dir)->size(), 1u);
}

}  // namespace
}  // namespace quorvil::visual
