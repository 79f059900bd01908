// The read-only readback process's own checks, in process: where the program runs from, where
// the root lies, who started it, and the one line it prints about a meeting saved interrupted.
#include "selfcheck/reliability/recovery_readback.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "core/sha256.h"
#include "selfcheck/check_primitives.h"
#include "selfcheck/reliability/recovery_history.h"
#include "support/interrupted_meeting.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

// The meeting's probe and the process under test name the same parent, so a row that changes one
// side alone is refused. Neither number has to belong to a running process.
constexpr pid_t kReadbackParent = 4242;
constexpr pid_t kReadbackSelf = 4300;

// An installed copy and the checkout it came from, side by side.
struct ReadbackPlaces {
  fs::path base;
  fs::path copy;
  fs::path checkout;

  // base is declared first because copy and checkout are built from it. It is canonical so that a
  // temporary folder behind a link does not make the good places look like the row reached through
  // a link.
  explicit ReadbackPlaces(const fs::path& dir) : base(fs::canonical(dir)), copy(base / "copy"), checkout(base / "checkout") {
    fs::create_directories(copy / "bin");
    fs::create_directories(copy / "share" / "quorvil");
    fs::create_directories(checkout / "src");
    // An empty file is enough, as the tests only pass its path on and never run it.
    testing::write_file(copy / "bin" / "quorvil", "");
  }
  ReadbackProcess process() const { return {copy / "bin" / "quorvil", checkout, kReadbackSelf, kReadbackParent}; }
};

// A failed assertion leaves this helper only; the calling test still goes on to its next line.
void write_readback_probe(const testing::InterruptedMeeting& made) {
  ASSERT_TRUE(write_fresh_private_file(made.root / std::string(feature::kRecoveryProbeFile),
                                       serialize_recovery_probe(made.probe)));
}

TEST(RecoveryReadbackTest, PrintsOneLineAboutTheProbeItRead) {
  testing::TempDir dir;
  ReadbackPlaces places(dir.path());
  auto made = testing::make_interrupted_meeting(places.base / "root", kReadbackParent);
  write_readback_probe(made);
  auto line = recovery_readback_line(made.root, places.process());
  ASSERT_TRUE(line) << line.error().message;
  // The first newline has to be the last byte. For "{}" and a newline it is found at 2, and the
  // size 3 less 1 is 2; a second line would move the end and fail.
  ASSERT_EQ(line->find('\n'), line->size() - 1);
  auto readback = parse_recovery_readback(*line);
  ASSERT_TRUE(readback) << readback.error().message;
  // The digest is compared with the bytes on disk, not with the probe struct, so hashing a
  // differently serialized probe would fail here.
  const std::string probe = testing::read_file(made.root / std::string(feature::kRecoveryProbeFile));
  EXPECT_EQ(readback->probe_sha256, core::sha256_hex(probe));
  EXPECT_EQ(readback->pid, static_cast<std::uint32_t>(kReadbackSelf));
  EXPECT_TRUE(accept_recovery_readback(*readback, kReadbackParent, probe));
}

TEST(RecoveryReadbackTest, RefusesAnotherProgramPlaceRootOrParent) {
  struct Case {
    const char* name;
    std::function<void(ReadbackPlaces&, ReadbackProcess&)> edit;
    const char* root_under;  // "" for the side-by-side root
    mode_t mode;
    const char* code;
  };
  const auto none = [](ReadbackPlaces&, ReadbackProcess&) {};
  // With the checkout set to base, the root lies inside the checkout too, yet the expected code is
  // the copy's: the program's place is judged before the root's.
  const Case cases[] = {
      {"another file name",
       [](ReadbackPlaces& p, ReadbackProcess& r) {
         testing::write_file(p.copy / "bin" / "quorvil-2", "");
         r.executable = p.copy / "bin" / "quorvil-2";
       },
       "", 0700, "recovery_readback_copy_required"},
      {"not in a bin folder",
       [](ReadbackPlaces& p, ReadbackProcess& r) {
         fs::create_directories(p.copy / "libexec");
         testing::write_file(p.copy / "libexec" / "quorvil", "");
         r.executable = p.copy / "libexec" / "quorvil";
       },
       "", 0700, "recovery_readback_copy_required"},
      {"reached through a link",
       [](ReadbackPlaces& p, ReadbackProcess& r) {
         // The link leads to the same file the good process names; only the spelling of the path
         // differs.
         fs::create_directory_symlink(p.copy, p.base / "alias");
         r.executable = p.base / "alias" / "bin" / "quorvil";
       },
       "", 0700, "recovery_readback_copy_required"},
      {"no resources beside it", [](ReadbackPlaces& p, ReadbackProcess&) { fs::remove_all(p.copy / "share"); }, "", 0700,
       "recovery_readback_copy_required"},
      {"the copy inside the checkout",
       [](ReadbackPlaces& p, ReadbackProcess& r) { r.checkout = p.base; }, "", 0700, "recovery_readback_copy_required"},
      {"no checkout known", [](ReadbackPlaces&, ReadbackProcess& r) { r.checkout.reset(); }, "", 0700,
       "recovery_readback_copy_required"},
      {"root inside the copy", none, "copy", 0700, "recovery_readback_root_not_isolated"},
      {"root inside the checkout", none, "checkout", 0700, "recovery_readback_root_not_isolated"},
      {"root open to others", none, "", 0755, "recovery_readback_root_shared"},
      {"started by a shell", [](ReadbackPlaces&, ReadbackProcess& r) { r.parent_pid = 1; }, "", 0700,
       "recovery_readback_parent_required"},
      {"naming itself parent", [](ReadbackPlaces&, ReadbackProcess& r) { r.pid = kReadbackParent; }, "", 0700,
       "recovery_readback_parent_required"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    ReadbackPlaces places(dir.path());
    // An empty root_under takes base itself, while "copy" gives base/copy/root, a root inside the
    // installed copy.
    const fs::path under = *c.root_under ? places.base / c.root_under : places.base;
    auto made = testing::make_interrupted_meeting(under / "root", kReadbackParent);
    write_readback_probe(made);
    ::chmod(made.root.c_str(), c.mode);
    ReadbackProcess process = places.process();
    // The edit runs last, on places that are otherwise complete, so the refusal comes from the
    // row's own change.
    c.edit(places, process);
    auto line = recovery_readback_line(made.root, process);
    ASSERT_FALSE(line) << c.name;
    EXPECT_EQ(line.error().message, c.code) << c.name;
  }
}

TEST(RecoveryReadbackTest, RefusesAMissingProbeOrAMeetingThatDoesNotVerify) {
  testing::TempDir dir;
  ReadbackPlaces places(dir.path());
  auto made = testing::make_interrupted_meeting(places.base / "root", kReadbackParent);
  // This has to run before the probe is written below, while the meeting is there and the probe is
  // not.
  EXPECT_FALSE(recovery_readback_line(made.root, places.process())) << "no probe";
  // The replacement is a well-formed digest of other bytes, so the saved audio fails to match it.
  made.probe.wav = core::sha256_hex("another");
  write_readback_probe(made);
  EXPECT_FALSE(recovery_readback_line(made.root, places.process())) << "another audio";
}

}  // namespace
}  // namespace quorvil::selfcheck
