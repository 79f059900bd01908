// How the calendar and sharing check reads its shares' public bodies and the listings of its
// clean-up.
#include "selfcheck/session_workflows/public_share_reads.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

namespace quorvil::selfcheck::session_workflows {
namespace {

using Json = core::Json;

// Feeds hand-built JSON to the functions that judge a share's public body and the entries of a
// share listing. Both parts work the same way: a valid value is accepted first, then copies of it
// with a fault in them are refused, so a refusal can be traced to its fault. Nothing here touches
// the network or the clock, as the current time is passed in as a constant.
constexpr std::string_view kMeeting = "quorvil-workflow-meeting-42";
constexpr std::string_view kTitle = "Quorvil workflow meeting 42";
constexpr std::string_view kDate = "2026-01-02";
// Serves as the current time for the matcher, so the expiry cases sit exactly on the edge whenever
// the test runs.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr const char* kShareId = "0b7e5d8a-3f4c-4a6b-9c1d-2e3f4a5b6c7d";

// The share as the check would have recorded it. Its kind has to agree with the body's
// artifactType, which is why both helpers take the same flag.
sealed_case::WorkflowShare share(bool summary) {
  return {kShareId, summary ? "meeting_summary" : "meeting_transcript", "https://product.test/share/x/"};
}

// A body that meets all the rules for its kind, with exactly the ten members allowed. The expiry
// is one second after kNow, the nearest whole second that still passes, since an expiry equal to
// kNow is refused below.
Json public_body(bool summary) {
  return {{"id", kShareId},
          {"artifactType", summary ? "meeting_summary" : "meeting_transcript"},
          {"contentFormat", summary ? "markdown" : "plain_text"},
          {"schemaVersion", 1},
          {"title", kTitle},
          {"content", summary ? sealed_case::kWorkflowPublicSummary : sealed_case::kWorkflowPublicTranscript},
          {"meetingDate", kDate},
          {"createdAt", kNow - 10},
          {"updatedAt", kNow - 5},
          {"expiresAt", kNow + 1}};
}

TEST(PublicShareReadsTest, SortedKeysAreByBytes) {
  // Capitals sort before small letters by byte value, Z being 0x5A and a 0x61, so the order is Z,
  // a, b and not that of a dictionary.
  EXPECT_EQ(sorted_object_keys(Json{{"b", 1}, {"Z", 2}, {"a", 3}}), (std::vector<std::string>{"Z", "a", "b"}));
  // A value that is not an object gives an empty list and no exception.
  EXPECT_TRUE(sorted_object_keys(Json::array({1})).empty());
}

TEST(PublicShareReadsTest, APublicBodyMatchesOnlyWithEveryRuleMet) {
  // Both kinds must pass unchanged first; otherwise the refusals below could come from a fault in
  // the base body.
  for (bool summary : {true, false}) {
    EXPECT_TRUE(public_payload_matches(share(summary), kTitle, kDate, public_body(summary), kNow)) << summary;
  }
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  const std::vector<Case> cases = {
      {"an extra member", [](Json& b) { b["publicUrl"] = "https://product.test/share/x/"; }},
      {"a member missing", [](Json& b) { b.erase("updatedAt"); }},
      {"the private image link in the content",
       [](Json& b) {
         // The heading and text are followed by a link to a local image, which must not appear in
         // public content, so the body is refused although the rest of it is in order.
         b["content"] = "# Owned summary\n\nQUORVILPUBLICSUMMARY42: the violet team meets on Friday.\n\n"
                        "![private fixture](file:///quorvil-private-fixture.png)\n";
       }},
      {"another id", [](Json& b) { b["id"] = "1c8f6e9b-4a5d-4b7c-8d2e-3f4a5b6c7d8e"; }},
      {"the transcript's kind", [](Json& b) { b["artifactType"] = "meeting_transcript"; }},
      {"plain text", [](Json& b) { b["contentFormat"] = "plain_text"; }},
      {"schema 2", [](Json& b) { b["schemaVersion"] = 2; }},
      {"schema as text", [](Json& b) { b["schemaVersion"] = "1"; }},
      {"another title", [](Json& b) { b["title"] = "Another meeting"; }},
      {"another date", [](Json& b) { b["meetingDate"] = "2026-01-03"; }},
      {"createdAt 1.5", [](Json& b) { b["createdAt"] = 1.5; }},
      {"updatedAt 0", [](Json& b) { b["updatedAt"] = 0; }},
      {"expiresAt now", [](Json& b) { b["expiresAt"] = kNow; }},
      {"expiresAt null", [](Json& b) { b["expiresAt"] = nullptr; }},
  };
  for (const auto& c : cases) {
    // Starts from a new valid body each time, so a case carries its own change and none from the
    // case before.
    Json body = public_body(true);
    c.change(body);
    EXPECT_FALSE(public_payload_matches(share(true), kTitle, kDate, body, kNow)) << c.name;
  }
  EXPECT_FALSE(public_payload_matches(share(true), kTitle, kDate, Json::array(), kNow));
}

TEST(PublicShareReadsTest, AListingEntryIsTheFixturesShareOrACode) {
  // The sourceKey joins the meeting's id and the artifact's with a slash. Key and artifactType
  // must both fit the listing being read, which the last argument selects: true for summaries,
  // false for transcripts.
  const Json summary_entry = {{"id", kShareId},
                              {"sourceKey", std::string(kMeeting) + "/quorvil-workflow-summary-42"},
                              {"artifactType", "meeting_summary"},
                              {"publicUrl", "https://product.test/share/x/"}};
  auto listed = collect_listed_share(kMeeting, summary_entry, true);
  ASSERT_TRUE(listed) << listed.error().message;
  // The URL comes back empty although the entry has a publicUrl, so code that uses the result must
  // not expect an address in it.
  EXPECT_EQ(*listed, (sealed_case::WorkflowShare{kShareId, "meeting_summary", ""}));

  Json transcript_entry = summary_entry;
  transcript_entry["sourceKey"] = std::string(kMeeting) + "/transcript";
  transcript_entry["artifactType"] = "meeting_transcript";
  EXPECT_TRUE(collect_listed_share(kMeeting, transcript_entry, false));

  struct Case {
    const char* name;
    Json entry;
    bool summary;
    const char* code;
  };
  // Keeps the transcript's key and changes the type alone, to show that a matching key is not
  // enough.
  Json typed_summary = transcript_entry;
  typed_summary["artifactType"] = "meeting_summary";
  Json bad_id = summary_entry;
  bad_id["id"] = "not-a-uuid";
  // A missing id is expected to give the same code as a malformed one, not an exception from the
  // JSON lookup.
  Json no_id = summary_entry;
  no_id.erase("id");
  // The two entries with a bad id have the right key and type, and the object entries expected to
  // be foreign have a valid id, so the two codes cannot mask each other.
  const std::vector<Case> cases = {
      {"the transcript key typed as the summary", typed_summary, false, "workflows_cleanup_foreign_share"},
      {"the summary entry in the transcript listing", summary_entry, false, "workflows_cleanup_foreign_share"},
      {"another meeting's summary", Json{{"id", kShareId}, {"sourceKey", "other/quorvil-workflow-summary-42"},
                                         {"artifactType", "meeting_summary"}}, true,
       "workflows_cleanup_foreign_share"},
      {"not an object", Json::array(), true, "workflows_cleanup_foreign_share"},
      {"an id that is no UUID", bad_id, true, "workflows_cleanup_id_invalid"},
      {"no id", no_id, true, "workflows_cleanup_id_invalid"},
  };
  for (const auto& c : cases) {
    auto answer = collect_listed_share(kMeeting, c.entry, c.summary);
    // Stops at an entry that was wrongly accepted, because the next line reads an error that would
    // not be there.
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().message, c.code) << c.name;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck::session_workflows
