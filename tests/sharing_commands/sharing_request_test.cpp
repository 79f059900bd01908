// `sharing_request` against the fake product server: which request each operation makes
// (method, path, query, body and bearer token as the server recorded them), the refusals
// that send nothing, the reply rules, the 8 MiB reply limit, declared and streamed, and the
// nesting bound.
#include <gtest/gtest.h>

#include "sharing/shared_package.h"
#include "sharing_commands/sharing_fixture.h"

namespace quorvil::sharing_commands {

// Checks the sharing_request command from the request it sends to the answer it returns, against a
// fake server that records what arrives. Tables of cases run through one loop each: the exact
// request per operation, the refusals that must not reach the server, and the replies that are
// passed on or turned into one line of text. Further tests cover the delivery body byte by byte,
// the server address, deep nesting and a delivery between two accounts. The sample package built
// here is the valid starting point, which tests copy and then spoil or extend. It stands outside
// the unnamed namespace because the fixture header declares it.
sharing::SharedSessionPackage sample_package() {
  sharing::SharedSessionPackage p;
  p.title = "Planning";
  p.meeting_date = "2026-03-04";
  // The second line has no end time, so the package also covers an absent optional value.
  p.transcript = {{"L1", 0, 900, "Ana", "We ship on Friday"}, {"L2", 900, std::nullopt, "Ben", "Agreed"}};
  p.notes = {{"n1", "## Summary\nShip Friday.", false, "2026-03-04T10:00:00Z", "2026-03-04T10:00:00Z"}};
  sharing::SharedTodo todo;
  todo.id = "t1";
  todo.description = "Prepare the release";
  // Characters 0 to 7 of line L1, end exclusive, are "We ship".
  todo.utterances = {"L1#passage:0:7"};
  todo.created_at = "2026-03-04T10:00:00Z";
  p.todos = {todo};
  return p;
}

namespace {

const std::string kUuid = "6f1c2b9e-8a4d-4c3b-9e2f-1a2b3c4d5e6f";

// One operation and the request it must produce. The query is compared in its raw, still encoded
// form, so the encoding is part of the check.
struct RequestCase {
  std::string name;
  std::string operation;
  core::Json id;
  core::Json body;
  std::string method;
  std::string path;
  std::string query;
  std::string sent_body;  // the request body's text; empty: none
};

TEST_F(SharingTest, EachOperationMakesItsRequestWithTheBearerToken) {
  ASSERT_TRUE(product);
  sign_in_as(1);
  // A UUID in braces counts as valid, and the path must carry it with the braces, not in a tidied
  // form.
  const std::string braced = "{" + kUuid + "}";
  // nullptr becomes JSON null, meaning no id or no body. A missing or non-string sourceKey is not
  // refused but sent as an empty value. In "m 1/transcript" the space becomes a plus and the slash
  // %2F. Bodies keep their members in the order given, a revoke drops its body, and an empty
  // object is sent as "{}", which differs from sending none.
  const std::vector<RequestCase> cases = {
      {"list without a body", "listShares", nullptr, nullptr, "GET", "/api/shares", "sourceKey=", ""},
      {"list by a key with a slash and a space", "listShares", nullptr, {{"sourceKey", "m 1/transcript"}}, "GET",
       "/api/shares", "sourceKey=m+1%2Ftranscript", ""},
      {"list by a key that is no string", "listShares", nullptr, {{"sourceKey", 5}}, "GET", "/api/shares",
       "sourceKey=", ""},
      {"create a share", "createShare", nullptr, {{"sourceKey", "m/transcript"}, {"idempotencyKey", kUuid}}, "POST",
       "/api/shares", "", R"({"sourceKey":"m/transcript","idempotencyKey":")" + kUuid + R"("})"},
      {"update a share", "updateShare", kUuid, {{"content", "x"}}, "PATCH", "/api/shares/" + kUuid, "",
       R"({"content":"x"})"},
      {"revoke a braced id", "revokeShare", braced, nullptr, "DELETE", "/api/shares/" + braced, "", ""},
      {"revoke ignores a body", "revokeShare", kUuid, {{"x", 1}}, "DELETE", "/api/shares/" + kUuid, "", ""},
      {"all deliveries", "listDeliveries", nullptr, nullptr, "GET", "/api/session-deliveries", "", ""},
      {"sent deliveries", "sentDeliveries", nullptr, nullptr, "GET", "/api/session-deliveries", "direction=sent", ""},
      {"pending deliveries", "pendingDeliveries", nullptr, nullptr, "GET", "/api/session-deliveries", "pending=true",
       ""},
      {"resolve a recipient", "resolveRecipient", nullptr, {{"email", "grace@example.com"}}, "POST",
       "/api/session-deliveries/recipient", "", R"({"email":"grace@example.com"})"},
      {"accept without a body", "acceptDelivery", kUuid, nullptr, "POST",
       "/api/session-deliveries/" + kUuid + "/accept", "", ""},
      {"discard with a body", "discardDelivery", kUuid, core::Json::object(), "POST",
       "/api/session-deliveries/" + kUuid + "/discard", "", "{}"},
      {"revoke a delivery", "revokeDelivery", kUuid, nullptr, "DELETE", "/api/session-deliveries/" + kUuid, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the requests of earlier cases would add up and only_request would report more
    // than one.
    product->forget();
    auto answer = share(c.operation, c.id, c.body);
    // Checks just that the command came back, not that it succeeded: the server may not know these
    // ids, and the recorded request decides the case.
    ASSERT_TRUE(answer) << answer.error().message;
    auto request = only_request();
    EXPECT_EQ(request["method"], c.method);
    EXPECT_EQ(request["path"], c.path);
    EXPECT_EQ(request["rawQuery"], c.query);
    EXPECT_EQ(body_text(request), c.sent_body);
    EXPECT_EQ(bearer_of(request), "Bearer tok-user-1");
  }
}

// Carries the expected user for each case, since a mismatch with the signed-in account is one of
// the refusals tested.
struct RefusalCase {
  std::string name;
  std::string operation;
  core::Json id;
  core::Json body;
  core::Json expected_user;
  std::string expected;
};

TEST_F(SharingTest, RefusalsSendNothing) {
  ASSERT_TRUE(product);
  auto stale = sample_package();
  // Marks the summary as older than its speaker names; the package is otherwise valid, so the
  // refusal can only come from this flag.
  stale.summary_speaker_names_stale = true;
  auto invalid = sample_package();
  // The package has lines L1 and L2, so a to-do that points to L9 refers to nothing.
  invalid.todos[0].utterances = {"L9"};
  auto extra = sharing::shared_session_package_to_value(sample_package());
  // Added to the JSON value after conversion, because the typed transcript line has no such member
  // to set.
  extra["transcript"][0]["confidence"] = 0.5;
  // The order of the cases matters: the first two need a program that is signed out, and the third
  // signs in for all that follow. An empty id is treated like a missing one and gives "Unsupported
  // sharing operation", while a malformed id gives "Invalid share ID" even on an operation that
  // takes none.
  const std::vector<RefusalCase> cases = {
      {"user 0 while signed out", "pendingDeliveries", nullptr, nullptr, 0,
       "Account changed. Reopen sharing and try again."},
      {"user 1 while signed out", "pendingDeliveries", nullptr, nullptr, 1,
       "Account changed. Reopen sharing and try again."},
      {"user 0 while signed in", "pendingDeliveries", nullptr, nullptr, 0,
       "Account changed. Reopen sharing and try again.", },
      {"another account", "pendingDeliveries", nullptr, nullptr, 2, "Account changed. Reopen sharing and try again."},
      {"revoke without an id", "revokeShare", nullptr, nullptr, 1, "Unsupported sharing operation"},
      {"revoke with an empty id", "revokeShare", "", nullptr, 1, "Unsupported sharing operation"},
      {"revoke with an id that is no UUID", "revokeShare", "share-1", nullptr, 1, "Invalid share ID"},
      {"an id on an operation without one", "listDeliveries", "nope", nullptr, 1, "Invalid share ID"},
      {"an unknown operation", "deleteEverything", nullptr, nullptr, 1, "Unsupported sharing operation"},
      {"operation names are case-sensitive", "ListShares", nullptr, nullptr, 1, "Unsupported sharing operation"},
      {"delivery without a body", "createDelivery", nullptr, nullptr, 1, "Missing session package"},
      {"delivery without a package", "createDelivery", nullptr, {{"recipientId", 2}}, 1, "Missing session package"},
      {"delivery of a stale summary", "createDelivery", nullptr,
       {{"package", sharing::shared_session_package_to_value(stale)}}, 1,
       "The transcript changed. Regenerate the summary before sharing this session."},
      {"delivery of an invalid package", "createDelivery", nullptr,
       {{"package", sharing::shared_session_package_to_value(invalid)}}, 1,
       "Invalid shared session references or running tasks"},
      {"delivery with a member the package lacks", "createDelivery", nullptr, {{"package", extra}}, 1,
       "unknown field `confidence`, expected one of `id`, `timestamp`, `text`, `endTimestamp`, `speaker`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Signs in when the loop reaches the named case, so renaming that case or moving it would
    // change what its neighbours test.
    if (c.name == "user 0 while signed in") sign_in_as(1);
    auto answer = share(c.operation, c.id, c.body, c.expected_user);
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_FALSE(answer->ok) << answer->value.dump();
    EXPECT_EQ(answer->error_text(), c.expected);
  }
  // Checked once after the loop, so it covers every case above: not one of them may have reached
  // the server.
  EXPECT_TRUE(product->requests().empty());
  // A string for the user is the argument reader's refusal, not an account mismatch.
  auto text_user = share("pendingDeliveries", nullptr, nullptr, "1");
  ASSERT_TRUE(text_user && !text_user->ok);
  // The exact wording is left open; it must just not be the account message, which would send the
  // user to reopen sharing for no reason.
  EXPECT_NE(text_user->error_text(), "Account changed. Reopen sharing and try again.");
}

// The command does not forward the caller's package text. It reads the package and writes it out
// again, so the result must match the serializer's own output.
TEST_F(SharingTest, ADeliveryCarriesThePackageAsTheWriterWritesIt) {
  ASSERT_TRUE(product);
  sign_in_as(1);
  auto value = sharing::shared_session_package_to_value(sample_package());
  value["summarySpeakerNamesStale"] = false;
  // Holds an unknown member and leaves out the optional ones. The unknown member must vanish from
  // what is sent, whereas an unknown member on a transcript line is refused in the test above.
  value["summaryCitations"] = core::Json::parse(R"([{"bulletText":"b","lineIds":["L2"],"quotes":[],"extra":1}])");
  core::Json body = {{"recipientId", 2}, {"recipientEmail", "grace@example.com"}, {"package", value},
                     {"idempotencyKey", kUuid}};
  auto answer = share("createDelivery", nullptr, body);
  ASSERT_TRUE(answer && answer->ok) << (answer ? answer->error_text() : answer.error().message);
  EXPECT_EQ(answer->value["recipient"]["id"], 2);
  EXPECT_EQ(answer->value["title"], "Planning");
  auto expected_package = sample_package();
  expected_package.summary_citations = {{"b", {"L2"}, {}, false, std::nullopt}};
  // Joined as text and not built as JSON, so the member order and the exact bytes of the package
  // are compared as well.
  const std::string expected = R"({"recipientId":2,"recipientEmail":"grace@example.com","package":)" +
                               *sharing::serialize_shared_session_package(expected_package) +
                               R"(,"idempotencyKey":")" + kUuid + R"("})";
  EXPECT_EQ(body_text(only_request()), expected);
}

TEST_F(SharingTest, TheTokenGoesOnlyToTheConfiguredServerAndItsFailuresAreOneLine) {
  ASSERT_TRUE(product);
  // Activates the account without storing a token. The account check then passes for user 1 and
  // the missing token is what gets reported; with no active account, the same call gives the
  // account message instead.
  storage::set_active_account_scope(1);
  auto signed_out = share("listDeliveries", nullptr, nullptr);
  ASSERT_TRUE(signed_out && !signed_out->ok);
  EXPECT_EQ(signed_out->error_text(), "Sign in to share");
  sign_in_as(1);
  // Two trailing slashes on the configured address must not show up in the request path, which has
  // to start with a single one.
  set_keys("ws://127.0.0.1:9/v1/speech-to-text/realtime", product->base_url() + "//");
  // Clears the record so that only_request sees the next call alone.
  product->forget();
  auto slashes = share("listDeliveries", nullptr, nullptr);
  ASSERT_TRUE(slashes && slashes->ok) << slashes->error_text();
  EXPECT_EQ(only_request()["path"], "/api/session-deliveries");
  // Points at a local port where the test expects no server, so the connection fails and the user
  // must get one fixed line without network details.
  set_keys("ws://127.0.0.1:9/v1/speech-to-text/realtime", "http://127.0.0.1:9");
  auto unreachable = share("listDeliveries", nullptr, nullptr);
  ASSERT_TRUE(unreachable && !unreachable->ok);
  EXPECT_EQ(unreachable->error_text(), "Unable to reach the sharing server");
}

// The field ok decides how expected is read: as the JSON text of a successful answer or as the
// error text.
struct ReplyCase {
  std::string name;
  core::Json scripted;  // the scripted answer of GET /api/session-deliveries
  bool ok;
  std::string expected;  // the answer's JSON text, or the error text
};

TEST_F(SharingTest, RepliesAreTheServersJsonOrOneLineOfText) {
  ASSERT_TRUE(product);
  sign_in_as(1);
  // 8,388,606 letters and two quotation marks make 8,388,608 bytes, which is exactly 8 MiB.
  const std::string big = "\"" + std::string(8'388'606, 'a') + "\"";
  // A 204 gives null, but a 200 with an empty body is refused because empty text is not JSON. An
  // error reply passes its message on only when "error" is a string; an object there gives the
  // general text. The limit is inclusive: 8,388,608 bytes pass and 8,388,609 do not, both with a
  // declared length and in chunks, where the size is not known beforehand.
  const std::vector<ReplyCase> cases = {
      {"204", {{"status", 204}}, true, "null"},
      {"200 with an array", {{"status", 200}, {"body", "[1,{\"a\":2}]"}}, true, "[1,{\"a\":2}]"},
      {"200 with a number", {{"status", 201}, {"body", "7"}}, true, "7"},
      {"200 empty", {{"status", 200}, {"body", ""}}, false, "Invalid sharing response"},
      {"403 with an error string", {{"status", 403}, {"body", R"({"error":"Not your delivery"})"}}, false,
       "Not your delivery"},
      {"404 with an error object", {{"status", 404}, {"body", R"({"error":{"message":"x"}})"}}, false,
       "Sharing request failed"},
      {"500 with a page", {{"status", 500}, {"body", "<html>down</html>"}, {"content_type", "text/html"}}, false,
       "Invalid sharing response"},
      {"exactly 8 MiB declared", {{"status", 200}, {"size", 8'388'608}}, true, big},
      {"exactly 8 MiB streamed", {{"status", 200}, {"size", 8'388'608}, {"chunked", true}}, true, big},
      {"one byte more declared", {{"status", 200}, {"size", 8'388'609}}, false, "Sharing response is too large"},
      {"one byte more streamed", {{"status", 200}, {"size", 8'388'609}, {"chunked", true}}, false,
       "Sharing response is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the scripted answer afresh for each case, before the call that receives it.
    product->configure({{"routes", {{"GET /api/session-deliveries", c.scripted}}}});
    auto answer = share("listDeliveries", nullptr, nullptr);
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_EQ(answer->ok, c.ok) << answer->error_text();
    if (c.ok) {
      // Uses EXPECT_TRUE on a comparison, since EXPECT_EQ would print both values in full on a
      // failure, up to 8 MiB each. The first 80 characters are enough to see what came back.
      EXPECT_TRUE(answer->value.dump() == c.expected) << answer->value.dump().substr(0, 80);
    } else {
      EXPECT_EQ(answer->error_text(), c.expected);
    }
  }
}

// A reply nested past the bound is refused as any reply that is no JSON, before it is copied
// into the command's answer: the pending deliveries a page asks for at every start, and the
// package that Accept fetches.
TEST_F(SharingTest, RepliesNestedTooDeepAreRefused) {
  ASSERT_TRUE(product);
  sign_in_as(2);
  // Brackets open and close, so the bodies are about 200,000 and 2,000,000 bytes. Both stay below
  // the 8 MiB limit, so the nesting and not the size causes the refusal.
  for (std::size_t depth : {100'000, 1'000'000}) {
    SCOPED_TRACE(depth);
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    // Scripts both replies at once: the list of deliveries and the package of one delivery, where
    // the deep value sits inside an otherwise normal object.
    product->configure({{"routes",
                         {{"GET /api/session-deliveries", {{"status", 200}, {"body", nested}}},
                          {"GET /api/session-deliveries/" + kUuid + "/package",
                           {{"status", 200}, {"body", R"({"package":)" + nested + "}"}}}}}});
    auto pending = share("pendingDeliveries", nullptr, nullptr, 2);
    ASSERT_TRUE(pending) << pending.error().message;
    EXPECT_EQ(pending->error_text(), "Invalid sharing response");
    // Reaches the second route through the import command, which must refuse with the same text as
    // sharing_request.
    auto imported = call("import_session_delivery", {{"deliveryId", kUuid}, {"expectedUserId", 2}});
    ASSERT_TRUE(imported) << imported.error().message;
    EXPECT_EQ(imported->error_text(), "Invalid sharing response");
  }
}

TEST_F(SharingTest, DeliveriesTravelBetweenTheTwoAccounts) {
  ASSERT_TRUE(product);
  sign_in_as(1);
  auto recipient = share("resolveRecipient", nullptr, {{"email", "grace@example.com"}});
  ASSERT_TRUE(recipient && recipient->ok) << recipient->error_text();
  EXPECT_EQ(recipient->value, (core::Json{{"id", 2}, {"email", "grace@example.com"}, {"displayName", "Grace Hopper"}}));
  // This is the sender's own address, so the lookup must refuse it: a delivery needs an account
  // other than one's own.
  auto nobody = share("resolveRecipient", nullptr, {{"email", "ada@example.com"}});
  ASSERT_TRUE(nobody && !nobody->ok);
  EXPECT_EQ(nobody->error_text(), "No other active account matches this email");
  core::Json body = {{"recipientId", 2}, {"recipientEmail", "grace@example.com"},
                     {"package", sharing::shared_session_package_to_value(sample_package())}, {"idempotencyKey", kUuid}};
  auto sent = share("createDelivery", nullptr, body);
  ASSERT_TRUE(sent && sent->ok) << sent->error_text();
  // The server chooses the delivery id, so it is taken from the answer and used later by the
  // recipient to accept.
  const std::string id = sent->value["id"];

  // Changes the stored token and the active account together. From here on the calls must pass 2
  // as the expected user, or they would be refused as an account change.
  sign_in_as(2);
  auto pending = share("pendingDeliveries", nullptr, nullptr, 2);
  ASSERT_TRUE(pending && pending->ok) << pending->error_text();
  ASSERT_EQ(pending->value.size(), 1u);
  EXPECT_EQ(pending->value[0]["sender"]["email"], "ada@example.com");
  auto accepted = share("acceptDelivery", id, nullptr, 2);
  ASSERT_TRUE(accepted && accepted->ok) << accepted->error_text();
  EXPECT_FALSE(accepted->value["acceptedAt"].is_null());
  // Accepting takes the delivery off the pending list, so the recipient is not offered it again.
  auto after = share("pendingDeliveries", nullptr, nullptr, 2);
  ASSERT_TRUE(after && after->ok);
  EXPECT_TRUE(after->value.empty());
}

}  // namespace
}  // namespace quorvil::sharing_commands
