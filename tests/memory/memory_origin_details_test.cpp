/*
 * Checks the JSON that tells a reader where a memory entry came from. Each test builds an origin,
 * and the fixture's describe() looks it up among meetings on disk and converts the result. A
 * meeting that can be read adds its title and ids; one that cannot leaves a null meeting and a
 * raised flag, while the source is still named. Origins without a meeting location get their
 * source from the kind of location alone.
 */
#include "memory/memory_origin_details.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "storage/account_scope.h"
#include "support/meeting_fixture.h"

namespace quorvil::memory {
namespace {

namespace fs = std::filesystem;
using core::Json;

class MemoryOriginDetailsTest : public sessions::MeetingStoreTest {
 protected:
  static MemoryOrigin in_meeting(std::string id) {
    return MemoryOrigin{MemoryActor::Quorvil, MeetingLocation{std::move(id), MeetingSection::Summary, "item-1"}, 42,
                        std::nullopt};
  }
  // "scope-7" is only passed along and comes back as accountScope; the meetings are looked up
  // under the active account scope, which is set separately.
  Json describe(const MemoryOrigin& origin) {
    return memory_origin_details_to_json(describe_memory_origin(origin, "scope-7", root()));
  }
  // session.json padded with white space to exactly `size` bytes.
  void padded_record(const std::string& id, std::size_t size) {
    auto text = read(folder(id) / "session.json");
    // Guards the unsigned subtraction below, which would wrap to a huge padding if the record were
    // already longer than `size`.
    ASSERT_LE(text.size(), size);
    // White space after a JSON value keeps it valid, so the size alone decides whether the record
    // is accepted.
    write(folder(id) / "session.json", text + std::string(size - text.size(), ' '));
  }
};

TEST_F(MemoryOriginDetailsTest, AFoundMeetingGivesItsCurrentTitle) {
  make_meeting("m1", storage::SessionState::Ready);
  EXPECT_EQ(describe(in_meeting("m1")), Json({{"actor", "quorvil"},
                                              {"source", "summary"},
                                              {"recordedAt", 42},
                                              {"meeting",
                                               {{"sessionId", "m1"},
                                                {"title", "Meeting m1"},
                                                {"accountScope", "scope-7"},
                                                {"itemId", "item-1"}}},
                                              {"meetingUnavailable", false}}));
}

TEST_F(MemoryOriginDetailsTest, AMeetingThatCannotBeShownIsUnavailable) {
  make_meeting("m1", storage::SessionState::Ready);
  make_meeting("full", storage::SessionState::Ready);
  // The limit is inclusive: a record of exactly this size is read, and one byte more makes the
  // meeting unavailable.
  padded_record("full", kOriginRecordLimit);
  make_meeting("over", storage::SessionState::Ready);
  padded_record("over", kOriginRecordLimit + 1);
  make_meeting("tail", storage::SessionState::Ready);
  // The record is complete up to here, so accepting it would mean ignoring what follows the JSON
  // value.
  write(folder("tail") / "session.json", read(folder("tail") / "session.json") + "}garbage");
  make_meeting("outside-target", storage::SessionState::Ready);
  // The folder keeps a valid record but now lies elsewhere, reachable only through the link named
  // "linked"; the link is what makes it unavailable.
  fs::rename(folder("outside-target"), dir() / "outside");
  fs::create_directory_symlink(dir() / "outside", folder("linked"));
  make_meeting("record-link", storage::SessionState::Ready);
  fs::remove(folder("record-link") / "session.json");
  // Points at the valid record of m1, so a refusal comes from the link and not from the content.
  fs::create_symlink(folder("m1") / "session.json", folder("record-link") / "session.json");

  EXPECT_EQ(describe(in_meeting("full"))["meetingUnavailable"], false);
  for (const std::string& id : std::vector<std::string>{"a/b", "a:b", "a\\b", "..", std::string(257, 'x'), "over",
                                                        "tail", "linked", "record-link", "missing"}) {
    // Shortened because one id is 257 characters long.
    SCOPED_TRACE(id.substr(0, 20));
    const auto details = describe(in_meeting(id));
    EXPECT_EQ(details["meetingUnavailable"], true);
    EXPECT_EQ(details["meeting"], nullptr);
    // The source comes from the origin, not from the meeting's files, so it survives the failed
    // lookup.
    EXPECT_EQ(details["source"], "summary");
  }
  // Comes last because without an active scope even the intact m1 is unavailable, which would hide
  // the reasons tested above.
  storage::set_active_account_scope(std::nullopt);
  EXPECT_EQ(describe(in_meeting("m1"))["meetingUnavailable"], true);
}

TEST_F(MemoryOriginDetailsTest, LocationsWithoutAMeetingMapToTheirSources) {
  struct Case {
    OriginLocation location;
    const char* source;
    bool unavailable;
  };
  // The legacy sources other than manual report a missing meeting, since they name a meeting's
  // content without saying which meeting. Two change their name on the way out: UserEdit becomes
  // "user_correction" and Terminology becomes "transcript".
  const std::vector<Case> cases = {
      {MemoryLocation{}, "memory", false},
      {MemoryFileLocation{}, "memory_file", false},
      {LegacyLocation{MemorySource::Manual}, "manual", false},
      {LegacyLocation{MemorySource::Correction}, "correction", true},
      {LegacyLocation{MemorySource::Speaker}, "speaker", true},
      {LegacyLocation{MemorySource::UserEdit}, "user_correction", true},
      {LegacyLocation{MemorySource::Terminology}, "transcript", true},
  };
  for (const auto& c : cases) {
    // No time is given, and the JSON must show that as a null recordedAt instead of leaving the
    // key out.
    const auto details = describe(MemoryOrigin{MemoryActor::User, c.location, std::nullopt, std::nullopt});
    EXPECT_EQ(details, Json({{"actor", "user"},
                             {"source", c.source},
                             {"recordedAt", nullptr},
                             {"meeting", nullptr},
                             {"meetingUnavailable", c.unavailable}}))
        << c.source;
  }
}

}  // namespace
}  // namespace quorvil::memory
