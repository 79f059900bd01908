/*
 * Runs automatic speaker naming end to end against a scripted peer process. A test scripts the
 * peer's answers, runs the naming, then checks the names, the receipt and metrics files, the log
 * and the requests the peer recorded. The naming is started directly through name(), or through
 * the request a batch commit builds. A receipt kept from one run settles the next, so a test that
 * wants a fresh request on the same attempt removes it first. The peer outlives the single test,
 * so requests are counted from a cursor that requests_on() moves forward.
 */
#include "speaker_naming/automatic_naming.h"

#include <gtest/gtest.h>

#include "account/auth_state.h"
#include "core/ids.h"
#include "host/managed_state.h"
#include "platform/secrets/fake/memory_secret_store.h"
#include "recording/finish_speaker_naming.h"
#include "settings/api_keys_config.h"
#include "settings/product_server_override.h"
#include "speaker_evidence/clock_evidence_request.h"
#include "speaker_evidence/model_receipt.h"
#include "speaker_naming/batch_naming.h"
#include "speaker_naming/naming_receipt.h"
#include "storage/batch_attempt_record.h"
#include "support/log_capture.h"
#include "support/net_helpers.h"
#include "support/profile_peer.h"
#include "support/run_task.h"
#include "support/speaker_evidence_script.h"
#include "support/temp_dir.h"

namespace quorvil::speaker_naming {
namespace {

using testing::PeerProcess;

constexpr storage::UserId kAccount = 7;
const std::string kZav(kZavRoutePath);
// The peer picks its answer by path, so the label clean-up gets one only while this key equals the
// path it calls, revision segment included.
const std::string kCleanupRelayPath = "/api/model-job-relay/" + std::string(64, 'a') + "/transcript_correction/v1/responses";

// The two turns do not overlap (the first ends at 3,500,000, the second starts at 4,000,000) and
// both lie within the duration. The guest's label carries a suffix, so the cleaned name "Sam Roe"
// can be told from the raw label.
testing::SpeakerScript two_voices() {
  testing::SpeakerScript script;
  script.duration = 12'000'000;
  script.self = "Dana Li";
  script.others = {"Sam Roe (Guest)"};
  script.turns = {{"Dana Li", "spk_0", 500'000, 3'500'000, 8}, {"Sam Roe (Guest)", "spk_1", 4'000'000, 7'500'000, 8}};
  return script;
}

const attribution::ArchiveClockEvidence& script_evidence() {
  // Built once and kept for the whole run, so the returned reference stays valid. The fixture's
  // loader hands out a copy, because its lambda returns by value.
  static const auto evidence = testing::script_evidence(two_voices());
  return evidence;
}

// The default verdict gives g0 to p0 and g1 to p1, and writes the kind in two forms: the string
// "name" and the object {"name": null}. Both must be read as the same kind; the receipt test
// expects "name" for each. The usage numbers 120 and 8 return in the metrics file.
core::Json zav_answer(core::Json assignments = {{{"group", "g0"}, {"kind", "name"}, {"person", "p0"}},
                                                {{"group", "g1"}, {"kind", {{"name", nullptr}}}, {"person", "p1"}}}) {
  return {{"model", "zav-1"}, {"assignments", std::move(assignments)}, {"usage", {{"input_tokens", 120}, {"output_tokens", 8}}}};
}

// The request id is made during the call, so a scripted answer cannot contain it beforehand. The
// peer is told to echo it; an answer with a different id ends as model_request_mismatch.
core::Json echoed(core::Json json) { return {{"json", std::move(json)}, {"echo_request_id", true}}; }

// The peer is shared by the suite, while the folder, token store, script and cursor are new for
// each test. Account scope and API keys are set outside the object, so the destructor has to reset
// them.
class AutomaticNamingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_peer = new PeerProcess(testing::start_profile_peer()); }
  static void TearDownTestSuite() {
    delete s_peer;
    s_peer = nullptr;
  }

  AutomaticNamingTest() {
    std::filesystem::create_directories(data() / "batch-attempts");
    storage::set_active_account_scope(kAccount);
    use_server(s_peer->url(""));
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(m_tokens->save("zav-token"));
    core::Json profile = testing::relay_profile_json(std::string(kLabelModel));
    profile["protocol"] = "responses";
    const core::Json labels = {{"status", "completed"},
                               {"output", {{{"type", "message"},
                                            {"content", {{{"type", "output_text"},
                                                          {"text", R"({"results":[{"id":0,"name":"Sam Roe"}]})"}}}}}}}};
    // One naming run touches up to three routes: the profile document, the relay that cleans "Sam
    // Roe (Guest)" to "Sam Roe", and the route that gives the verdict.
    m_script = {{"/api/model-job-profiles", {{{"json", testing::profile_document_json({{"transcript_correction", profile}})}}}},
                {kCleanupRelayPath, {{{"json", labels}}}},
                {kZav, {echoed(zav_answer())}}};
    testing::script_peer(*s_peer, m_script);
    // The peer still holds the requests of earlier tests, so counting starts after them.
    m_seen = testing::peer_requests(*s_peer).size();
  }
  ~AutomaticNamingTest() override {
    // Without these resets the next test in the process would start with this one's server address
    // and signed-in account.
    settings::install_self_check_api_keys(std::nullopt);
    storage::set_active_account_scope(std::nullopt);
  }

  // The configured address; the built-in one stays the peer's.
  void use_server(const std::string& address) {
    settings::ApiKeysConfig keys = settings::default_app_config();
    keys.opencode.server_base_url = address;
    keys.asr.elevenlabs.server_base_url = address;
    settings::install_self_check_api_keys(keys);
  }

  void answer_zav(const core::Json& answer) {
    // Only this route's answer changes, but the whole script is sent again, so the profile and
    // relay answers stay as the constructor set them.
    m_script[kZav] = {answer};
    testing::script_peer(*s_peer, m_script);
  }

  std::filesystem::path data() const { return m_dir.path() / "data"; }
  std::filesystem::path receipt() const { return speaker_evidence::model_receipt_path(data(), testing::kScriptAttempt); }
  std::filesystem::path metrics() const { return model_metrics_path(data(), testing::kScriptAttempt); }

  std::optional<attribution::SpeakerAttribution> name(std::optional<storage::UserId> account = kAccount,
                                                      NamingOptions options = {}) {
    storage::BatchAttemptRecord attempt;
    attempt.id = std::string(testing::kScriptAttempt);
    attempt.account_id = account;
    attempt.flow = "finish";
    // The last member is left empty, so there are no words to quote and the receipt records
    // useExcerpts as false. The commit test further down covers the opposite case.
    NamingRequest request{attempt, data(), std::nullopt};
    return testing::run(run_automatic_speaker_naming(std::move(request), m_tokens, options));
  }

  // The naming a batch commit asks for, of an attempt whose record names `account` and whose
  // capture is the signed-in account's meeting.
  speaker_evidence::BatchNamingRequest commit_request(std::optional<storage::UserId> account) const {
    storage::BatchAttemptRecord record;
    record.id = std::string(testing::kScriptAttempt);
    record.account_id = account;
    record.session_id = "meeting";
    record.flow = "finish";
    record.clock.capture = storage::RecordedCapture{kAccount, "meeting", 1, "run"};
    // This path is given the folder above data(), while name() passes data() itself. Both must end
    // at the same receipt(), which the tests read and remove for either route.
    return speaker_evidence::batch_naming_request(record, m_dir.path());
  }
  std::optional<speaker_evidence::NamingResult> name_through_commit(std::optional<storage::UserId> account) {
    return testing::run(assign_batch_speaker_names(commit_request(account), m_tokens));
  }

  // The requests made on `path` since the last call, with their bodies and headers.
  std::vector<core::Json> requests_on(const std::string& path) {
    std::vector<core::Json> out;
    const core::Json all = testing::peer_requests(*s_peer);
    for (std::size_t i = m_seen; i < all.size(); ++i) {
      if (all[i]["path"] == path) out.push_back(all[i]);
    }
    // The cursor moves past the requests of every path, not just the matching ones. A later call
    // for another path therefore sees only what arrived after this one.
    m_seen = all.size();
    return out;
  }

  static std::vector<std::string> names_of(const attribution::SpeakerAttribution& attribution) {
    std::vector<std::string> names;
    for (const auto& assignment : attribution.assignments) names.push_back(assignment.name);
    return names;
  }

  static PeerProcess* s_peer;
  testing::TempDir m_dir;
  // Reads s_peer while the fixture is being constructed, which works because SetUpTestSuite runs
  // before the first fixture object is made.
  settings::ScopedProductServerBaseUrl m_server{s_peer->url("")};
  speaker_evidence::ScopedArchiveClockEvidenceLoader m_loader{[](const auto&) { return script_evidence(); }};
  std::shared_ptr<account::TokenStore> m_tokens =
      std::make_shared<account::TokenStore>(std::make_shared<platform::MemorySecretStore>());
  core::Json m_script;
  std::size_t m_seen = 0;
};

PeerProcess* AutomaticNamingTest::s_peer = nullptr;

TEST_F(AutomaticNamingTest, NamesOnceKeepsTheReceiptAndReplaysIt) {
  testing::LogCapture log;
  const auto named = name();
  ASSERT_TRUE(named);
  EXPECT_FALSE(log.contains("zav-token")) << "the sign-in token is never logged";
  // Every regular file under the temporary folder is searched, so a token written to any new file
  // there fails the test too.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.path())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(testing::read_file(entry.path()).find("zav-token"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(names_of(*named), (std::vector<std::string>{"Dana Li", "Sam Roe"}));
  const auto sent = requests_on(kZav);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["headers"]["Authorization"], "Bearer zav-token");
  const core::Json body = core::Json::parse(sent[0]["body"].get<std::string>());
  EXPECT_TRUE(core::is_uuid_text(body["request_id"].get<std::string>()));

  const std::string stored = testing::read_file(receipt());
  const std::string digest = core::Json::parse(stored)["evidenceSha256"];
  // The digest is read from the stored text and put back, so its value is not checked, but all
  // other bytes are, key order included. The piece with the labels needs the x delimiter: "sam roe
  // (guest)" is followed by a quote, and that pair would end a plain raw string.
  EXPECT_EQ(stored, R"({"evidenceSha256":")" + digest +
                        R"(","useExcerpts":false,"bestEffort":true,"zav":true,"labelAllSharedMicVoices":true,)"
                        R"("timingContexts":true,"caseInsensitiveAliases":true,"sourceAware":true,)"
                        R"("independentLocalIdentity":true,"preservePartialEvidence":true,)"
                        R"x("preserveDuplicateRemoteActivity":true,"labels":{"local":{},"remote":{"sam roe (guest)":"Sam Roe"}},)x"
                        R"("verdict":{"assignments":[{"group":"g0","kind":"name","person":"p0"},)"
                        R"({"group":"g1","kind":"name","person":"p1"}]}})");
  EXPECT_TRUE(body["evidence"].is_object()) << "the document goes out as a JSON value";
  const std::string usage = testing::read_file(metrics());
  // The elapsed time differs from run to run, so it is read from the file and inserted into the
  // expected text; the layout is still compared byte for byte.
  const auto elapsed = core::Json::parse(usage)["elapsedMs"].get<std::uint64_t>();
  EXPECT_EQ(usage, "{\n  \"model\": \"zav-1\",\n  \"protocol\": \"typesafe_choice\",\n  \"elapsedMs\": " +
                       std::to_string(elapsed) +
                       ",\n  \"requestCount\": 1,\n  \"inputTokens\": 120,\n  \"outputTokens\": 8,\n  \"excerptCount\": 0\n}");

  // The receipt from the first run is still there, so the same assignments must come back from it
  // without a request.
  const auto again = name();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->assignments, named->assignments);
  EXPECT_TRUE(requests_on(kZav).empty()) << "a replay calls no server";
}

TEST_F(AutomaticNamingTest, EachFailureFallsBackWithItsCategory) {
  core::Json mismatched = zav_answer();
  // Scripted without the echo option, so the fixed id "other" reaches the client and cannot equal
  // the generated UUID.
  mismatched["request_id"] = "other";
  struct Case {
    const char* category;
    core::Json answer;
    std::string configured;  // empty: the peer
  };
  // Rows without an address fail on the answer and expect one request. Rows with an address carry
  // a good answer, so only the route can be the reason, and they expect none. The size row pads to
  // one byte over the limit; a later test shows that the limit itself is accepted.
  const Case cases[] = {
      {"model_http_500", {{"status", 500}, {"json", zav_answer()}}, ""},
      {"model_output_too_large", {{"json", zav_answer()}, {"echo_request_id", true}, {"pad_to", kZavAnswerLimit + 1}}, ""},
      {"model_body_invalid", {{"size", 10}}, ""},
      {"model_request_mismatch", {{"json", mismatched}}, ""},
      {"model_missing", echoed({{"assignments", core::Json::array()}}), ""},
      {"model_verdict_invalid", echoed({{"model", "zav-1"}, {"assignments", {{{"group", "g0"}, {"kind", "who"}}}}}), ""},
      {"approved_route_unavailable", echoed(zav_answer()), s_peer->url("/base")},
      {"approved_route_unavailable", echoed(zav_answer()), s_peer->url("/?key=1")},
      {"invalid_route", echoed(zav_answer()), "http://[::1"},
  };
  for (const auto& c : cases) {
    // The previous round left an empty receipt, which would stop this round before any request.
    std::filesystem::remove(receipt());
    answer_zav(c.answer);
    use_server(c.configured.empty() ? s_peer->url("") : c.configured);
    testing::LogCapture log;
    EXPECT_FALSE(name()) << c.category;
    EXPECT_EQ(log.count(std::string(kFellBack) + " category=" + c.category), 1u) << c.category;
    EXPECT_EQ(testing::read_file(receipt()), "") << c.category;
    EXPECT_FALSE(std::filesystem::exists(metrics())) << c.category;
    const auto sent = requests_on(kZav);
    EXPECT_EQ(sent.size(), c.configured.empty() ? 1u : 0u) << c.category << ": no token before the route check";
    // A failed attempt is not asked again: the second run finds the empty receipt, names nothing
    // and sends nothing, even though the route and token are unchanged.
    EXPECT_FALSE(name()) << c.category << ": an empty receipt names nothing";
    EXPECT_TRUE(requests_on(kZav).empty()) << c.category;
  }

  std::filesystem::remove(receipt());
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::free_tcp_port());
  // The built-in and the configured address move to the unused port together. They have to agree
  // for the route check to pass, so that the failure comes from the connection and not from the
  // check.
  const settings::ScopedProductServerBaseUrl nobody_listens(closed);
  use_server(closed);
  testing::LogCapture log;
  EXPECT_FALSE(name());
  EXPECT_TRUE(log.contains(std::string(kFellBack) + " category=model_transport_failed"));
}

TEST_F(AutomaticNamingTest, AnswerSizeAndMissingUsage) {
  core::Json bare = zav_answer();
  // Token counts are optional in an answer. Without them the naming still succeeds, and the
  // metrics hold null, which stays distinct from a count of zero.
  bare.erase("usage");
  answer_zav({{"json", bare}, {"echo_request_id", true}, {"pad_to", kZavAnswerLimit}});
  ASSERT_TRUE(name()) << "131,072 bytes are read";
  const core::Json usage = core::Json::parse(testing::read_file(metrics()));
  EXPECT_TRUE(usage["inputTokens"].is_null());
  EXPECT_TRUE(usage["outputTokens"].is_null());
}

TEST_F(AutomaticNamingTest, NoSignInNoCall) {
  struct Case {
    const char* what;
    std::optional<storage::UserId> evidence_account;
    std::optional<storage::UserId> signed_in;
    bool token;
    std::string_view error;
  };
  // The evidence account is the attempt record's; its capture is always the signed-in account's
  // (kAccount), so only the record's own account tells the meetings apart.
  const Case cases[] = {
      {"this account's evidence", kAccount, kAccount, true, ""},
      {"unscoped evidence", std::nullopt, kAccount, true, kOtherAccountEvidence},
      {"another account's evidence", 8, kAccount, true, kOtherAccountEvidence},
      {"signed out", kAccount, std::nullopt, true, kSignInNeeded},
      {"no token stored", kAccount, kAccount, false, ""},
  };
  for (const auto& c : cases) {
    // Each row sets the scope and the token itself, so no row depends on what the one before it
    // left behind.
    storage::set_active_account_scope(c.signed_in);
    if (c.token) {
      ASSERT_TRUE(m_tokens->save("zav-token"));
    } else {
      ASSERT_TRUE(m_tokens->remove());
    }
    // The result has two levels. An error means the evidence may not be used with this sign-in;
    // success with an empty optional means the account fits but no token is stored. Naming needs
    // both levels to be filled, which is what names works out.
    const auto token = desktop_token_for_evidence(c.evidence_account, *m_tokens);
    const bool names = c.error.empty() && c.token;
    if (c.error.empty()) {
      ASSERT_TRUE(token) << c.what;
      EXPECT_EQ(token->has_value(), c.token) << c.what;
    } else {
      ASSERT_FALSE(token) << c.what;
      EXPECT_EQ(token.error().message, c.error) << c.what;
    }
    std::filesystem::remove(receipt());
    testing::LogCapture log;
    EXPECT_EQ(name_through_commit(c.evidence_account).has_value(), names) << c.what;
    EXPECT_EQ(log.contains(kSignInUnavailable), !names) << c.what;
    EXPECT_EQ(requests_on(kZav).size(), names ? 1u : 0u) << c.what;
  }
  storage::set_active_account_scope(kAccount);
  std::filesystem::remove(receipt());
  testing::LogCapture log;
  // The last row removed the token, so the account is signed in here but has nothing to send. The
  // direct run must stop on that as the commit path does.
  EXPECT_FALSE(name());
  EXPECT_TRUE(log.contains(kSignInUnavailable));
  EXPECT_TRUE(requests_on(kZav).empty());
  EXPECT_TRUE(requests_on("/api/model-job-profiles").empty());
}

TEST_F(AutomaticNamingTest, AHeldAnswerTimesOut) {
  answer_zav({{"json", zav_answer()}, {"echo_request_id", true}, {"hold", "zav-hold"}});
  testing::LogCapture log;
  NamingOptions options;
  // Short enough to keep the test quick; the peer holds the answer until it is released, so the
  // deadline is certain to pass first.
  options.zav.timeout = std::chrono::milliseconds(300);
  EXPECT_FALSE(name(kAccount, options));
  EXPECT_TRUE(log.contains(std::string(kFellBack) + " category=model_timeout"));
  // The peer goes on to serve other tests, so the held answer is let go before this one ends.
  testing::release_held_answers(*s_peer, "zav-hold");
}

TEST_F(AutomaticNamingTest, TheCommitsNamingQuotesTheAttemptsWords) {
  storage::AttemptState state;
  state.kind = storage::AttemptState::Kind::Succeeded;
  state.word_timing.available = true;
  for (const auto& word : testing::script_words(two_voices())) {
    // Identity, order and times come from the script, so the words fit the evidence, while the
    // text is made up from the ordinal, such as "w3" for ordinal 3.
    state.word_timing.words.push_back({word.ordinal, word.identity, "w" + std::to_string(word.ordinal), word.start, word.end});
  }
  storage::ArchiveEvidence clock;
  clock.capture = storage::RecordedCapture{kAccount, "meeting", 1, "run"};
  storage::BatchAttemptRecord record;
  record.id = std::string(testing::kScriptAttempt);
  record.account_id = kAccount;
  record.session_id = "meeting";
  record.flow = "finish";
  record.clock = clock;
  record.state = state;
  const auto named =
      testing::run(assign_batch_speaker_names(speaker_evidence::batch_naming_request(record, m_dir.path()), m_tokens));
  ASSERT_TRUE(named);
  EXPECT_TRUE(named->may_name_automatically);
  EXPECT_TRUE(named->binding);
  EXPECT_EQ(named->candidates.size(), 2u);
  EXPECT_TRUE(core::Json::parse(testing::read_file(receipt()))["useExcerpts"].get<bool>());
  EXPECT_EQ(attempt_excerpt_source({}), std::nullopt) << "a pending attempt has no words to quote";
}

TEST_F(AutomaticNamingTest, TheFinishNamesWithTheAppsSignInToken) {
  host::StateRegistry states;
  // The handle points at the registry, so sign-in state added to it later is found through the
  // same handle.
  const host::AppHandle app{nullptr, &states};
  EXPECT_FALSE(testing::run(recording::app_batch_speaker_namer(app)(commit_request(kAccount))))
      << "without sign-in state nothing is named";
  EXPECT_TRUE(requests_on(kZav).empty());
  // The first call must leave no receipt: an empty one would make the second call below name
  // nothing, even with the token in place.
  EXPECT_FALSE(std::filesystem::exists(receipt()));

  states.manage(std::make_shared<account::AuthState>(m_tokens, nullptr));
  const auto named = testing::run(recording::app_batch_speaker_namer(app)(commit_request(kAccount)));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->candidates.size(), 2u);
  const auto sent = requests_on(kZav);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["headers"]["Authorization"], "Bearer zav-token");
}

}  // namespace
}  // namespace quorvil::speaker_naming
