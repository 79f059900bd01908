// A public share link becomes a meeting once the person confirms: the share fetched without a
// bearer token, checked (id, version, content, expiry, creation time, kind) and cut into a
// package; the same unchanged share imports once, a changed one again.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "sharing_commands/sharing_fixture.h"
#include "todos/todo_list_artifact.h"

namespace quorvil::sharing_commands {
namespace {

// Runs the import command as user 2 against a configured share service and then reads the files it
// left in that user's account. share_record() makes a valid reply, which a test either publishes
// as a stored share or, through answer_with(), sends back as a raw body. An import has two layers
// of result: the call itself, and the command's answer with its ok flag, so tests check the first
// before they read the second. Sign-in has to match expectedUserId, which is 2 unless a test
// passes another.
const std::string kShare = "3d5e7f90-1a2b-4c3d-8e9f-0a1b2c3d4e5f";
constexpr std::int64_t kCreated = 1772618400;  // 2026-03-04T10:00:00Z

// expiresAt is present but null: a share without an end still carries the key, and a reply that
// lacks it is refused.
core::Json share_record(std::string content, std::string type = "meeting_transcript",
                        std::string format = "plain_text") {
  return {{"id", kShare},         {"artifactType", type}, {"contentFormat", format}, {"schemaVersion", 1},
          {"title", "All hands"}, {"content", content},   {"meetingDate", "March 4"}, {"expiresAt", nullptr},
          {"createdAt", kCreated}};
}

class PublicImportTest : public SharingTest {
 protected:
  // The owner is user 1 while the tests import as user 2, so the share comes from another account.
  void publish(const core::Json& record) {
    core::Json seeded = record;
    seeded["owner"] = 1;
    product->configure({{"share", seeded}, {"routes", {{"GET /api/public/shares/" + kShare, nullptr}}}});
  }
  // The reply goes out as the literal body with status 200, so shapes that are no share record at
  // all, such as an array, reach the importer's checks.
  void answer_with(const core::Json& reply) {
    product->configure({{"routes", {{"GET /api/public/shares/" + kShare, {{"status", 200}, {"body", reply.dump()}}}}}});
  }
  core::Result<testing::CommandAnswer> import(const std::string& id = kShare, core::Json user = 2) {
    return call("import_public_artifact", {{"shareId", id}, {"expectedUserId", user}});
  }
  // Looks under user 2's folder only, so a meeting written to another account would not be found.
  std::filesystem::path meeting_dir(const std::string& id) const {
    return dir() / "sessions" / storage::account_scope_for_user(2) / id;
  }
};

TEST_F(PublicImportTest, ATranscriptShareImportsOnceUntilItsTextChanges) {
  ASSERT_TRUE(product);
  sign_in_as(2);
  // 250,000 bytes whose 100,000th byte falls inside a two-byte character.
  std::string content = std::string(99'999, 'a') + "\xC3\xA9" + std::string(149'999, 'b');
  publish(share_record(content));
  // Drops the requests recorded so far, so that only_request() below sees the import's own.
  product->forget();
  // The id is given in braces and upper case; the request path and the import record below both
  // hold the bare lower-case form.
  auto first = import("{" + std::string("3D5E7F90-1A2B-4C3D-8E9F-0A1B2C3D4E5F") + "}");
  ASSERT_TRUE(first && first->ok) << (first ? first->error_text() : first.error().message);
  const std::string id = first->value;
  auto request = only_request();
  EXPECT_EQ(request["path"], "/api/public/shares/" + kShare);
  // The person is signed in at this point, and still no token goes along with a public share.
  EXPECT_EQ(bearer_of(request), "");

  // The first line stops at 99,999 bytes, because the two-byte character would take it to 100,001.
  // That character opens the second line whole, and the remaining 150,001 bytes fill two lines.
  auto transcript = *core::read_json_file(meeting_dir(id) / "data/transcript.json");
  ASSERT_EQ(transcript.size(), 3u);
  EXPECT_EQ(transcript[0]["id"], "U001");
  EXPECT_EQ(transcript[0]["text"].get<std::string>().size(), 99'999u);
  EXPECT_TRUE(transcript[1]["text"].get<std::string>().starts_with("\xC3\xA9"));
  EXPECT_EQ(transcript[2]["id"], "U003");
  auto record = *core::read_json_file(meeting_dir(id) / "data/shared_import.json");
  EXPECT_EQ(record["delivery"], (core::Json{{"publicShareId", kShare}}));
  // Only the start of the key is pinned; what follows the share id is left open.
  EXPECT_TRUE(record["deliveryId"].get<std::string>().starts_with("public:" + kShare + ":"));
  // A share brings no to-dos, yet the meeting gets a to-do artifact with an empty list.
  auto artifact = todos::find_current_todo_list_artifact(dir() / "artifacts" / storage::account_scope_for_user(2), id);
  ASSERT_TRUE(artifact);
  EXPECT_EQ(artifact->payload["source"], "public_artifact_import");
  EXPECT_EQ(artifact->payload["todos"], core::Json::array());

  auto again = import();
  ASSERT_TRUE(again && again->ok);
  EXPECT_EQ(again->value, id);
  // One byte more under the same share id is enough for a second meeting.
  publish(share_record(content + "!"));
  auto changed = import();
  ASSERT_TRUE(changed && changed->ok) << changed->error_text();
  EXPECT_NE(changed->value, id);
}

TEST_F(PublicImportTest, ASummaryShareBecomesOneNoteMadeWhenTheShareWas) {
  ASSERT_TRUE(product);
  sign_in_as(2);
  publish(share_record("## Decisions\n- Ship it", "meeting_summary", "markdown"));
  auto imported = import();
  ASSERT_TRUE(imported && imported->ok) << imported->error_text();
  const std::string id = imported->value;
  auto notes = *core::read_json_file(meeting_dir(id) / "data/notes.json");
  ASSERT_EQ(notes["notes"].size(), 1u);
  // The note's id is built from the new meeting's id and an index, not from the share's id.
  EXPECT_EQ(notes["notes"][0]["id"], "note-" + id + "-0");
  EXPECT_EQ(notes["notes"][0]["createdAt"], "2026-03-04T10:00:00Z");
  // The transcript file is still written, as an empty array.
  EXPECT_EQ(*core::read_json_file(meeting_dir(id) / "data/transcript.json"), core::Json::array());
}

struct PublicCase {
  std::string name;
  std::function<void(core::Json&)> change;  // of a valid reply
  std::string expected;                    // empty: imports
};

TEST_F(PublicImportTest, EachReplyIsCheckedBeforeAnythingIsWritten) {
  ASSERT_TRUE(product);
  sign_in_as(2);
  // Read once before the cases run, so the clock is at or past this second when the import checks
  // it; an expiry equal to the current second therefore has to count as expired.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(core::now_utc().time_since_epoch()).count();
  // A missing key or a wrong type gives "Invalid shared content"; a well-typed value that is not
  // accepted gives the "Unsupported or invalid" text. The content limit is 1,048,576 bytes,
  // inclusive. 253,402,300,800 is the first second of the year 10000, which no longer fits a
  // four-digit year.
  const std::vector<PublicCase> cases = {
      {"without expiresAt", [](auto& r) { r.erase("expiresAt"); }, "Invalid shared content"},
      {"an empty object", [](auto& r) { r = core::Json::object(); }, "Invalid shared content"},
      {"an array", [](auto& r) { r = core::Json::array({1}); }, "Invalid shared content"},
      {"a fractional creation time", [](auto& r) { r["createdAt"] = 1.5; }, "Invalid shared content"},
      {"a title that is no string", [](auto& r) { r["title"] = 5; }, "Invalid shared content"},
      {"the id in upper case", [](auto& r) { r["id"] = "3D5E7F90-1A2B-4C3D-8E9F-0A1B2C3D4E5F"; },
       "Unsupported or invalid shared content"},
      {"version 2", [](auto& r) { r["schemaVersion"] = 2; }, "Unsupported or invalid shared content"},
      {"blank content", [](auto& r) { r["content"] = " \n\t "; }, "Unsupported or invalid shared content"},
      {"content one byte over", [](auto& r) { r["content"] = std::string(1'048'577, 'x'); },
       "Unsupported or invalid shared content"},
      {"content at the limit", [](auto& r) { r["content"] = std::string(1'048'576, 'x'); }, ""},
      {"expiring this second", [now](auto& r) { r["expiresAt"] = now; }, "This share has expired"},
      {"expiring later", [now](auto& r) { r["expiresAt"] = now + 3600; }, ""},
      {"created past year 9999", [](auto& r) { r["createdAt"] = 253'402'300'800; }, "Invalid share timestamp"},
      {"a plain-text summary", [](auto& r) { r["artifactType"] = "meeting_summary"; }, "Unsupported shared content type"},
      {"a capitalised kind",
       [](auto& r) {
         // The format is the one a summary needs, so the capital letter alone causes the refusal.
         r["artifactType"] = "Meeting_summary";
         r["contentFormat"] = "markdown";
       },
       "Unsupported shared content type"},
      {"a visual report", [](auto& r) { r["artifactType"] = "meeting_visual_report"; r["contentFormat"] = "html"; },
       "Unsupported shared content type"},
  };
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name goes into the text so that importing cases differ: an unchanged share would
    // hand back the earlier meeting, and made would count one too many.
    auto reply = share_record("Hello " + c.name);
    c.change(reply);
    answer_with(reply);
    auto answer = import();
    ASSERT_TRUE(answer) << answer.error().message;
    if (c.expected.empty()) {
      EXPECT_TRUE(answer->ok) << answer->error_text();
      ++made;
      continue;
    }
    ASSERT_FALSE(answer->ok);
    EXPECT_EQ(answer->error_text(), c.expected);
  }
  // Two cases import, the content at the limit and the later expiry, so two folders are expected.
  // A refused reply that left a meeting behind would raise the count; the staging folder is not a
  // meeting and adds 0.
  std::size_t meetings = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir() / "sessions" / storage::account_scope_for_user(2), error)) {
    meetings += entry.path().filename() != ".imports";
  }
  EXPECT_EQ(meetings, static_cast<std::size_t>(made));
}

TEST_F(PublicImportTest, ArgumentsAndBusyWorkAreRefusedFirst) {
  ASSERT_TRUE(product);
  // The share is there from the start, so the refusals below cannot come from a missing one.
  publish(share_record("text"));
  // User 0 is refused even while nobody is signed in: the absence of an account does not count as
  // a match.
  auto signed_out = import(kShare, 0);
  ASSERT_TRUE(signed_out && !signed_out->ok);
  EXPECT_EQ(signed_out->error_text(), "Account changed. Reopen sharing and try again.");
  sign_in_as(2);
  auto bad = import("not-a-uuid");
  ASSERT_TRUE(bad && !bad->ok);
  EXPECT_EQ(bad->error_text(), "Invalid shared link");
  // The run belongs to a meeting that has nothing to do with the share, and that is enough to hold
  // the import back.
  auto turn = chat_turns->register_run("some-meeting", "run-1");
  auto busy = import();
  ASSERT_TRUE(busy && !busy->ok);
  EXPECT_EQ(busy->error_text(), "Finish your current session before importing");
  product->forget();
  EXPECT_TRUE(product->requests().empty());
}

}  // namespace
}  // namespace quorvil::sharing_commands
