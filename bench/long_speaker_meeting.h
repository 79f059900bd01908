// The open meeting of the speaker benchmarks: 20,000 lines of two speakers taking turns, with a
// summary document and 300 citations, seeded in a scratch folder for account 7, and the tests'
// command bridge with the session manager over it. The account scope is cleared at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench_size.h"
#include "sessions/session_manager.h"
#include "storage/account_scope.h"
#include "storage/storage_root.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"
#include "support/speaker_names_meeting.h"
#include "support/temp_dir.h"

namespace quorvil::bench {

class LongSpeakerMeeting {
 public:
  static constexpr storage::UserId kUser = 7;

  LongSpeakerMeeting() { harness.states().manage(manager); }
  ~LongSpeakerMeeting() { storage::set_active_account_scope(std::nullopt); }
  LongSpeakerMeeting(const LongSpeakerMeeting&) = delete;
  LongSpeakerMeeting& operator=(const LongSpeakerMeeting&) = delete;

 private:
  // The folders and the account, before anything reads them.
  bool prepare() {
    m_env.set("XDG_DATA_HOME", (m_dir.path() / "xdg").string())
        .set("QUORVIL_ARTIFACTS_DIR", (m_dir.path() / "artifacts").string())
        .set("QUORVIL_SESSIONS_DIR", (m_dir.path() / "sessions").string());
    std::filesystem::create_directories(m_dir.path() / "sessions");
    storage::set_active_account_scope(kUser);
    return true;
  }
  bool seed() const {
    const testing::SpeakerMeetingShape shape{storage::SessionState::Completed, sized<std::size_t>(20000, 200), true,
                                             sized<std::size_t>(300, 10)};
    if (!testing::seed_speaker_meeting(root, "m1", shape)) std::abort();
    return true;
  }

  testing::TempDir m_dir;
  testing::ScopedEnv m_env;
  bool m_prepared = prepare();

 public:
  const storage::StorageRoot root = storage::StorageRoot::active_account(m_dir.path() / "sessions");

 private:
  bool m_seeded = seed();

 public:
  testing::CommandHarness harness;
  std::shared_ptr<sessions::SessionManagerState> manager = std::make_shared<sessions::SessionManagerState>(
      sessions::SessionManagerState{std::make_shared<sessions::SessionManager>(root)});
};

}  // namespace quorvil::bench
