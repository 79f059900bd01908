// Meetings shared with the person in the chat window under a private X server, with the fake
// product server: a delivery from another account offered with its title and sender, accepted
// (imported, then "acceptDelivery") and opened, another one discarded; a share link left by the
// link that started the program and one that arrives while it runs, each imported only when the
// person chooses Import or left with Not now; an expired share and an account that changed
// behind the window's back in the error dialog with their texts. The person's own meeting shared
// as links in the share dialog (copied to the X clipboard, the same link for unchanged content),
// sent to another account with the recipient suggested next time, its draft summary shared from
// the summary preview, and the refusals of a stale summary and a running chat answer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account_switch/account_activation.h"
#include "account_switch/auth_commands.h"
#include "capture/audio_pipeline_state.h"
#include "desktop/incognito.h"
#include "desktop/ui_state.h"
#include "host/chat_cancel_state.h"
#include "live_transcription/capture_registry.h"
#include "live_transcription/transcript_autosave_state.h"
#include "sharing/deep_link_delivery.h"
#include "sharing/pending_share_commands.h"
#include "sharing/shared_package.h"
#include "core/process.h"
#include "storage/account_scope.h"
#include "support/meeting_window_fixture.h"
#include "support/page_queries.h"
#include "support/product_peer.h"
#include "support/scoped_env.h"
#include "support/wait.h"
#include "support/web_view_picture.h"
#include "sharing_commands/shareable_meeting.h"
#include "speakers/summary_preview.h"

namespace quorvil::sessions {
namespace {

using testing::tid;

using core::Json;

// The first two ids name deliveries, the last two name shares reached by link. A pending link is
// kept on the native side, so TearDown dismisses both share ids.
const std::string kFirst = "0b6a3c1e-5d2f-4e7a-9c1b-2d3e4f5a6b7c";
const std::string kSecond = "1c7b4d2f-6e3a-4f8b-8d2c-3e4f5a6b7c8d";
const std::string kExpired = "2d8c5e3a-7f4b-4a9c-9e3d-4f5a6b7c8d9e";
const std::string kSummary = "3e9d6f4b-8a5c-4b0d-8f4e-5a6b7c8d9e0f";

// The script yields false both for an element that is absent and for one without layout boxes,
// such as under display: none. A wait for false would thus also pass for something that never
// appeared, so the tests first wait for true on the same id.
std::string shown(const std::string& test_id) {
  return "const e = document.querySelector('" + tid(test_id) + "'); return e !== null && e.getClientRects().length > 0;";
}
// A missing element counts as empty text, so the script answers false instead of throwing.
// Json::dump writes the text as a quoted, escaped literal, so quotes inside it cannot end the
// JavaScript string. The match is a substring, whatever else the element shows.
std::string contains(const std::string& test_id, const std::string& text) {
  return "return (document.querySelector('" + tid(test_id) + "')?.textContent ?? '').includes(" + Json(text).dump() +
         ");";
}
const std::string kOpenedTitle = "return document.querySelector('.meetings-header h1')?.textContent ?? null;";

// The package goes through the sharing code's own serializer, so the fake server delivers the form
// that code writes. Packages differ in their title alone, which is how a test tells which one was
// opened. The second line has no value where the first has 900, so a line without one is imported
// too.
Json package_titled(const std::string& title) {
  sharing::SharedSessionPackage p;
  p.title = title;
  p.meeting_date = "March 4, 2026";
  p.transcript = {{"L1", 0, 900, "Ana", "We keep the travel budget."}, {"L2", 900, std::nullopt, "Ben", "Agreed."}};
  return sharing::shared_session_package_to_value(p);
}

// The title differs from those of the delivered packages, so an opened “Team update” can only have
// come from a link.
Json share(const std::string& id, std::int64_t expires_at) {
  return {{"id", id},           {"owner", 1},           {"sourceKey", "m/x"},          {"artifactType", "meeting_summary"},
          {"contentFormat", "markdown"}, {"schemaVersion", 1}, {"title", "Team update"},
          {"content", "## Decisions\n- Hire two engineers"}, {"meetingDate", "March 5"},  {"expiresAt", expires_at},
          {"createdAt", 1772618400}};
}

class SharedMeetingsPageTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    // A skip in the base SetUp returns from that function only, so it has to be asked for here,
    // before the host is used.
    if (IsSkipped()) return;
    m_env.set("QUORVIL_SESSIONS_DIR", (dir() / "sessions").string());
    m_env.set("QUORVIL_ARTIFACTS_DIR", (dir() / "artifacts").string());
    auto server = testing::ProductServer::start();
    ASSERT_TRUE(server) << server.error().message;
    product.emplace(std::move(*server));
    auto keys = settings::default_app_config();
    // The speech service's server address is also the one sharing uses: the link made in the
    // second test is expected to begin with this same base URL.
    keys.asr.elevenlabs.server_base_url = product->base_url();
    settings::install_self_check_api_keys(keys);
    auto& states = host->states();
    (void)states.try_manage(std::make_shared<capture::AudioPipelineState>());
    (void)states.try_manage(std::make_shared<live_transcription::CaptureTranscriptRegistry>());
    (void)states.try_manage(std::make_shared<live_transcription::TranscriptAutosaveState>());
    (void)states.try_manage(std::make_shared<desktop::UiStateWrapper>());
    (void)states.try_manage(std::make_shared<desktop::IncognitoState>());
    (void)states.try_manage(std::make_shared<host::ChatCancelState>());
    // The account switch is given just this test's sessions folder, the one QUORVIL_SESSIONS_DIR
    // names above.
    account_switch::ActivationOptions options;
    options.prewarm = false;
    options.storage_roots = std::vector<std::filesystem::path>{dir() / "sessions"};
    (void)states.try_manage<account::AccountActivation>(std::make_shared<account_switch::AccountSwitch>(app(), options));
    // Grace (user 2) is signed in; the window's account check is served from its cache for
    // the whole test, so that an account changed natively stays unseen by the window.
    auto& auth = states.state<account::AuthState>();
    // Read before it is overwritten: the state belongs to the host, and TearDown puts this value
    // back.
    m_ttl = auth.status_cache_ttl;
    auth.status_cache_ttl = std::chrono::hours(1);
    // The server's token table, the saved token and the active storage scope have to agree on user
    // 2. The deliveries are addressed to that number, and the second test seeds its meetings under
    // that account's root.
    product->configure({{"tokens", {{"tok-grace", 2}}}});
    ASSERT_TRUE(auth.token_store->save("tok-grace"));
    storage::set_active_account_scope(2);
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when there may be no host to put back.
    if (host) {
      (void)host->shell().close_window("chatbot");
      host->states().state<account::AuthState>().status_cache_ttl = m_ttl;
      (void)host->states().state<account::AuthState>().token_store->remove();
      // A test that stops early, or ends on a refused import, can leave its link pending, and the
      // next window would then offer it.
      sharing::dismiss_shared_artifact(kExpired);
      sharing::dismiss_shared_artifact(kSummary);
    }
    // Outside the host check, because the installed keys do not belong to the host. The base
    // TearDown comes last, since the steps above still need what it set up.
    settings::install_self_check_api_keys(std::nullopt);
    MeetingWindowTest::TearDown();
  }
  host::AppHandle app() { return host::AppHandle{&host->shell(), &host->states()}; }
  ::testing::AssertionResult on(const std::string& script, const Json& expected) {
    return host->shows("chatbot", script, expected, std::chrono::seconds(60));
  }
  ::testing::AssertionResult picture(const std::string& name, const std::vector<std::string>& selectors) {
    ::testing::AssertionResult taken = ::testing::AssertionFailure();
    // Scrolling is repeated with each attempt, since the page may lay itself out anew between two
    // of them. The list must not be empty, as its first selector is the one scrolled to, and that
    // selector may hold double quotes only, because the script puts it between single ones. After
    // the last attempt its failure is what the caller sees.
    testing::wait_until([&] {
      (void)host->eval("chatbot", "document.querySelector('" + selectors.front() + "')?.scrollIntoView({block: 'end'}); return 1;");
      taken = testing::pictured(*host, "chatbot", name, selectors);
      return static_cast<bool>(taken);
    });
    return taken;
  }
  // What the open share dialog says went wrong.
  std::string failure_text() {
    // Read once, without waiting. The tests stream it into an assertion, which evaluates it only
    // when that assertion has failed. No dialog and a failed script both give an empty text.
    auto text = host->eval("chatbot", "return document.querySelector('[data-testid=\"share-failure\"]')?.textContent ?? '';");
    return text && text->is_string() ? text->get<std::string>() : std::string();
  }
  std::size_t requests_to(const std::string& method, const std::string& path) {
    std::size_t found = 0;
    // Each comparison adds 0 or 1. The path has to match in full, so a request for another id or
    // with another method is not counted.
    for (auto& request : product->requests()) found += request["method"] == method && request["path"] == path;
    return found;
  }
  // A fatal assertion inside a helper leaves the helper only: after a failed click the test goes
  // on, and its next page check reports the missing effect.
  void press(const std::string& test_id) { ASSERT_TRUE(host->click("chatbot", tid(test_id))); }

  // Empty until SetUp has started the server, and so in a skipped test.
  std::optional<testing::ProductServer> product;
  testing::ScopedEnv m_env;
  std::chrono::steady_clock::duration m_ttl{};
};

TEST_F(SharedMeetingsPageTest, DeliveriesAndLinksAreOfferedImportedAndLeft) {
  // Both deliveries wait before the window opens, yet they are offered one at a time: “Hiring
  // sync” is expected only after “Budget review” was accepted.
  product->configure({{"deliver", {{"id", kFirst}, {"from", 1}, {"to", 2}, {"package", package_titled("Budget review")}}}});
  product->configure({{"deliver", {{"id", kSecond}, {"from", 1}, {"to", 2}, {"package", package_titled("Hiring sync")}}}});
  // Taken as Unix seconds, 1700000000 lies in November 2023 and 4102444800 at the start of 2100,
  // so the first share is over and the second still open.
  product->configure({{"share", share(kExpired, 1700000000)}});
  product->configure({{"share", share(kSummary, 4102444800)}});
  // The link that started the program waits for the window.
  sharing::handle_deep_link(app(), "quorvil://share/" + kExpired);

  ASSERT_TRUE(host->open_shown("chatbot", {120, 60}));
  ASSERT_TRUE(on(contains("incoming-delivery", "ada@example.com shared “Budget review” with you."), true));
  ASSERT_TRUE(on(shown("shared-link-offer"), true));
  EXPECT_EQ(requests_to("GET", "/api/public/shares/" + kExpired), 0u) << "nothing is fetched before Import";
  EXPECT_TRUE(picture("shared-meetings-offered", {tid("shared-link-offer"), tid("incoming-delivery")}));

  press("shared-link-import");
  ASSERT_TRUE(on(contains("error-dialog", "This share has expired"), true));
  EXPECT_TRUE(picture("shared-link-expired", {tid("error-dialog")}));
  // A refused import leaves the offer standing; it goes only when the person dismisses it.
  press("shared-link-dismiss");
  ASSERT_TRUE(on(shown("shared-link-offer"), false));
  // The hidden offer tells only about the page. The native side must have forgotten the link as
  // well, or a later window would offer it again.
  EXPECT_EQ(sharing::pending_shared_artifact(), Json(nullptr));

  press("incoming-delivery-accept");
  ASSERT_TRUE(on(kOpenedTitle, "Budget review"));
  // The title can appear before the server has recorded the accept, so the count is waited for.
  EXPECT_TRUE(testing::wait_until([&] { return requests_to("POST", "/api/session-deliveries/" + kFirst + "/accept") == 1; }));
  ASSERT_TRUE(on(contains("incoming-delivery", "ada@example.com shared “Hiring sync” with you."), true));
  EXPECT_TRUE(picture("shared-delivery-opened", {".meetings-header", tid("incoming-delivery")}));
  press("incoming-delivery-discard");
  ASSERT_TRUE(on(shown("incoming-delivery"), false));
  // Counted at once, unlike the accept: the offer is expected to vanish only after the server has
  // received the discard.
  EXPECT_EQ(requests_to("POST", "/api/session-deliveries/" + kSecond + "/discard"), 1u);

  // A link while the program runs.
  sharing::handle_deep_link(app(), "quorvil://share/" + kSummary);
  ASSERT_TRUE(on(shown("shared-link-offer"), true));
  press("shared-link-import");
  ASSERT_TRUE(on(kOpenedTitle, "Team update"));
  // After a successful import the offer goes by itself, with no press on Not now.
  ASSERT_TRUE(on(shown("shared-link-offer"), false));

  // Another account became active where the window does not see it yet.
  sharing::handle_deep_link(app(), "quorvil://share/" + kSummary);
  // The same link is offered again although its share was imported a moment ago.
  ASSERT_TRUE(on(shown("shared-link-offer"), true));
  // Changed only once the offer is up. The window still takes user 2 from the check cached for an
  // hour, while storage has no active account, and this mismatch is what the import must refuse.
  storage::set_active_account_scope(std::nullopt);
  press("shared-link-import");
  ASSERT_TRUE(on(contains("error-dialog", "Account changed. Reopen sharing and try again."), true));
  EXPECT_TRUE(picture("shared-account-changed", {tid("error-dialog")}));
}

// The text on the X clipboard as another program reads it.
std::string clipboard_text(const testing::GtkHost& host) {
  // The display comes from the test's own X server, so the desktop's clipboard is not the one
  // read. A failed or timed-out xclip gives an empty text, which never equals a link, so the
  // caller's wait simply tries again.
  auto read = core::run_process({.argv = {"xclip", "-o", "-selection", "clipboard"}, .env = {{"DISPLAY", host.x().display()}}},
                                std::chrono::seconds(30));
  return read && read->status.success() ? read->out : std::string();
}

// The kind is part of the selector: a dialog sharing something else, like no dialog at all, reads
// as null.
std::string dialog_state(const std::string& kind) {
  return "return document.querySelector('[role=\"dialog\"][data-share-type=\"" + kind +
         "\"]')?.dataset.shareState ?? null;";
}

std::string dialog_id(const std::string& kind) {
  return "return document.querySelector('[role=\"dialog\"][data-share-type=\"" + kind + "\"]')?.dataset.shareId ?? null;";
}

TEST_F(SharedMeetingsPageTest, AMeetingIsSharedAsLinksSentToAnotherAccountAndItsDraftShared) {
  // The root follows the active account, so it depends on the scope that SetUp has set.
  const auto root = storage::StorageRoot::active_account(dir() / "sessions");
  sharing_commands::ShareableMeeting meeting;
  // Lines and names refer to the same identities, which is what ties each spoken line to its
  // speaker's name.
  const storage::SpeakerIdentity grace{"attempt-1", "speaker_0"}, ada{"attempt-1", "speaker_1"};
  meeting.lines = {sharing_commands::spoken("L1", "We keep the travel budget.", grace, "Grace"),
                   sharing_commands::spoken("L2", "Agreed.", ada, "Ada")};
  meeting.names = {sharing_commands::named(grace, "Grace"), sharing_commands::named(ada, "Ada")};
  meeting.summary = "## Decisions\n- Keep the travel budget\n";
  meeting.state = storage::SessionState::Ready;
  sharing_commands::seed_shareable_meeting(root, meeting);
  const std::string attempt = "5f0c8a52-3b1d-4e8f-9a7c-0d1e2f3a4b5c";
  sharing_commands::ShareableMeeting drafting;
  drafting.id = "2026-03-05_09-00-00_hiring";
  drafting.name = "Hiring sync";
  drafting.lines = {sharing_commands::spoken("L1", "We hire two engineers.", grace, "Grace")};
  sharing_commands::seed_shareable_meeting(root, drafting);
  speakers::SummaryPreview preview{0, false, drafting.id, attempt, 0, 0, "generating", "- Hire two engineers\n"};
  ASSERT_TRUE(storage::write_file_atomic(storage::session_dir_path(root, drafting.id) / "data" / "summary_preview.json",
                                         speakers::summary_preview_to_json(preview).dump()));
  // The attempt id is the same in the stored preview, in this registration and in the event sent
  // later. It stays registered until the last line of the test.
  speakers::add_active_summary_attempt(attempt);

  ASSERT_TRUE(host->open_shown("chatbot", {120, 60}));
  ASSERT_TRUE(host->click("chatbot", "[data-testid=session-history-row][data-session-id=\"" + meeting.id + "\"]"));
  ASSERT_TRUE(on(kOpenedTitle, "Budget review"));

  // The summary as a link, copied with the keyboard as a person copies it.
  press("share-artifact-meeting_summary");
  ASSERT_TRUE(on(dialog_state("meeting_summary"), "link-ready")) << failure_text();
  const auto first_id = host->eval("chatbot", dialog_id("meeting_summary"));
  ASSERT_TRUE(first_id && first_id->is_string());
  const auto url = host->eval("chatbot", "return document.querySelector('[data-testid=\"share-link\"]').value;");
  ASSERT_TRUE(url && url->is_string() && url->get<std::string>().starts_with(product->base_url() + "/share/"));
  EXPECT_TRUE(picture("share-summary-link", {"[role=\"dialog\"][data-share-type]"}));
  // The key press goes to whatever has the focus, so the button is focused first. It arrives
  // through the X server as real input, which web engines commonly require before a page may write
  // to the clipboard.
  ASSERT_TRUE(host->eval("chatbot", "document.querySelector('[data-testid=\"share-copy\"]').focus(); return 1;"));
  ASSERT_TRUE(host->x().press("Quorvil Chat", "Return"));
  ASSERT_TRUE(on(dialog_state("meeting_summary"), "copied"));
  // “copied” is only the page's word for it; another program has to read the same link.
  EXPECT_TRUE(testing::wait_until([&] { return clipboard_text(*host) == url->get<std::string>(); }));
  ASSERT_TRUE(host->click("chatbot", "[data-slot=\"dialog-close\"]"));
  press("share-artifact-meeting_summary");
  ASSERT_TRUE(on(dialog_state("meeting_summary"), "link-ready"));
  EXPECT_TRUE(on(dialog_id("meeting_summary"), *first_id));
  // Still one request after two openings: the unchanged summary kept its share. This has to be
  // counted before the transcript is shared.
  EXPECT_EQ(requests_to("POST", "/api/shares"), 1u);
  ASSERT_TRUE(host->click("chatbot", "[data-slot=\"dialog-close\"]"));

  press("share-artifact-meeting_transcript");
  ASSERT_TRUE(on(dialog_state("meeting_transcript"), "link-ready"));
  EXPECT_TRUE(picture("share-transcript-link", {"[role=\"dialog\"][data-share-type]"}));
  ASSERT_TRUE(host->click("chatbot", "[data-slot=\"dialog-close\"]"));

  // The whole meeting to Ada's account, suggested when the dialog opens again.
  press("share-send-meeting");
  ASSERT_TRUE(on(shown("send-meeting-email"), true));
  // Only an address is typed; the name in the result shows that it was matched to an account.
  set_field(tid("send-meeting-email"), "ada@example.com");
  press("send-meeting-submit");
  ASSERT_TRUE(on(contains("send-meeting-result", "Sent to Ada Lovelace."), true)) << failure_text();
  EXPECT_EQ(requests_to("POST", "/api/session-deliveries"), 1u);
  ASSERT_TRUE(host->click("chatbot", "[data-slot=\"dialog-close\"]"));
  press("share-send-meeting");
  ASSERT_TRUE(on(contains("share-recipient-suggestion", "Ada Lovelace (ada@example.com)"), true));
  EXPECT_TRUE(picture("share-send-suggested", {tid("send-meeting-dialog")}));
  ASSERT_TRUE(host->click("chatbot", "[data-slot=\"dialog-close\"]"));

  // A running chat answer holds sharing back.
  {
    // The run belongs to another meeting, so an answer anywhere holds sharing back. This
    // transcript was shared without trouble above, which leaves the run as the reason. The block
    // ends the life of `turn` before the next share, which expects a different refusal.
    auto turn = host->states().state<host::ChatCancelState>().register_run("another-meeting", "run-1");
    press("share-artifact-meeting_transcript");
    ASSERT_TRUE(on(contains("error-dialog", "Finish recording, processing, or chatting before sharing a session"), true));
    ASSERT_TRUE(on(dialog_state("meeting_transcript"), "error"));
    EXPECT_TRUE(picture("share-busy", {tid("error-dialog")}));
    ASSERT_TRUE(host->click("chatbot", "[data-slot=\"dialog-close\"]"));
  }
  // A transcript changed after the summary: the summary is not published.
  auto lines = meeting.lines;
  // One line's text differs while the stored summary stays as it was, so the summary shared
  // earlier no longer fits its transcript.
  lines[1].text = "Agreed, with one change.";
  ASSERT_TRUE(storage::save_final_transcript(root, meeting.id, lines));
  press("share-artifact-meeting_summary");
  ASSERT_TRUE(on(contains("error-dialog", "The transcript changed. Regenerate the summary before sharing this session."), true));
  EXPECT_TRUE(picture("share-stale-summary", {tid("error-dialog")}));
  ASSERT_TRUE(host->click("chatbot", "[data-slot=\"dialog-close\"]"));

  // The draft summary of the meeting being finished, shown under its live lines as the
  // native side sends them.
  ASSERT_TRUE(host->shell().emit_all("session:state_changed", Json{{"sessionId", drafting.id}, {"state", "recording"}}));
  // The order matters: the line comes while the meeting is recording, and the preview only once it
  // is processing.
  ASSERT_TRUE(host->shell().emit_all(
      "transcript:line", Json{{"sessionId", drafting.id}, {"seq", 1}, {"text", "We hire two engineers."}, {"isFinal", true}}));
  ASSERT_TRUE(host->shell().emit_all("session:state_changed", Json{{"sessionId", drafting.id}, {"state", "processing"}}));
  ASSERT_TRUE(host->shell().emit_all("summary:preview", speakers::summary_preview_to_json(preview)));
  ASSERT_TRUE(on(shown("share-draft-summary"), true));
  press("share-draft-summary");
  // A draft is shared under the same kind as a finished summary, so the same state query finds its
  // dialog.
  ASSERT_TRUE(on(dialog_state("meeting_summary"), "link-ready"));
  EXPECT_TRUE(picture("share-draft-link", {"[role=\"dialog\"][data-share-type]", tid("summary-preview-content")}));
  speakers::remove_active_summary_attempt(attempt);
}

}  // namespace
}  // namespace quorvil::sessions
