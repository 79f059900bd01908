// The opened meeting's attachment tray in the chat window under a private X server: two files
// dropped from the file manager become cards and context files of the meeting, a picture
// pasted with Ctrl+V becomes a card with its thumbnail that goes inline with the message (so
// Send takes it without text), and a removed card is gone; files picked in the open panel and
// a file copied in a file manager (the clipboard peer holds the X clipboard) and pasted with
// Ctrl+V become cards.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/process.h"
#include "shell/file_drop.h"
#include "storage/session_record.h"
#include "support/clipboard_owner.h"
#include "support/file_panel_answers.h"
#include "support/meeting_window_fixture.h"
#include "support/wait.h"
#include "support/web_view_picture.h"

namespace quorvil::sessions {
namespace {

using core::Json;

constexpr const char* kTrayMeeting = "2026-03-08_100000";
// One red pixel.
constexpr const char* kPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

class MeetingAttachmentTrayPageTest : public MeetingWindowTest {
 protected:
  void SetUp() override {
    MeetingWindowTest::SetUp();
    if (IsSkipped()) return;
    make_summarised_meeting(kTrayMeeting, "2026-03-08T10:00:00+01:00", "Let us plan the launch.", "## Plan\n- Launch.\n");
  }

  void open(const char* id) {
    const std::string row = std::string(".meetings-row[data-meeting-id=\"") + id + "\"]";
    ASSERT_TRUE(shows("return document.querySelector('" + row + "') !== null;", true));
    click(row);
    ASSERT_TRUE(shows(std::string("return document.querySelector('.meetings-opened')?.dataset.meetingId ?? null;"), id));
  }

  // Sends the tray an event as the web view does, carrying `transfer` (the page's own data).
  void dispatch(const std::string& type, const std::string& property, const std::string& transfer) {
    auto sent = host->eval("chatbot", "const tray = document.querySelector('.meetings-tray');"
                                      "tray.scrollIntoView({block: 'center'});"
                                      "const event = new Event('" + type + "', {bubbles: true, cancelable: true});"
                                      "Object.defineProperty(event, '" + property + "', {value: " + transfer + "});"
                                      "tray.dispatchEvent(event); return 1;");
    ASSERT_TRUE(sent) << sent.error().message;
  }

  // Ctrl+V on the tray, as the keyboard presses it.
  void press_paste() {
    ASSERT_TRUE(shows("const tray = document.querySelector('.meetings-tray'); tray.scrollIntoView({block: 'center'});"
                      "tray.focus(); return document.activeElement === tray;", true));
    auto pressed = host->x().press("Quorvil Chat", "ctrl+v");
    ASSERT_TRUE(pressed) << pressed.error().message;
  }

  void scroll_to_tray() {
    auto scrolled = host->eval("chatbot", "document.querySelector('.meetings-tray').scrollIntoView({block: 'center'}); return 1;");
    ASSERT_TRUE(scrolled) << scrolled.error().message;
  }

  // A file manager's copy of `file` on the X clipboard, held by the clipboard peer until the
  // returned process ends.
  std::optional<core::ChildProcess> copy_to_clipboard(const std::filesystem::path& file) {
    const auto ready = dir() / "clipboard-ready";
    std::string uri = "file://";
    for (char c : file.string()) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    core::SpawnOptions options;
    options.argv = {"/usr/bin/python3", std::string(QUORVIL_TEST_DIR) + "/peers/clipboard_peer.py", "--uri", uri,
                    "--ready", ready.string()};
    options.env = {{"DISPLAY", host->x().display()}};
    auto peer = core::ChildProcess::spawn(options);
    EXPECT_TRUE(peer) << peer.error().message;
    if (!peer) return std::nullopt;
    EXPECT_TRUE(testing::wait_until([&] { return std::filesystem::exists(ready); })) << "the peer took the clipboard";
    return std::move(*peer);
  }

  std::string cards = "return [...document.querySelectorAll('[data-testid=\"context-file-card\"] span')].map(c => c.textContent);";
};

TEST_F(MeetingAttachmentTrayPageTest, DroppedAndPastedFilesWaitAsCardsUntilRemoved) {
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  open(kTrayMeeting);
  const std::string plan = (dir() / "Q3 plan.docx").string();
  const std::string budget = (dir() / "budget.xlsx").string();
  write(plan, "plan");
  write(budget, "budget");
  const std::string uris = "file://" + std::string(plan).replace(plan.find(' '), 1, "%20") + "\\r\\nfile://" + budget;
  dispatch("drop", "dataTransfer", "{getData: (t) => t === 'text/uri-list' ? '" + uris + "' : '', files: []}");
  EXPECT_TRUE(shows(cards, Json::array({"Q3 plan.docx", "budget.xlsx"})));
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.aui-attachment-root')].filter(c => c.closest('.meetings-tray')).length;", 2));
  EXPECT_TRUE(testing::wait_until([&] {
    auto record = storage::load_session_metadata(root(), kTrayMeeting);
    return record && record->context_files == std::vector<std::string>{plan, budget};
  })) << "the dropped files became the meeting's context files";

  const std::string send_enabled = "return document.querySelector('.aui-composer-send')?.disabled === false;";
  EXPECT_TRUE(shows(send_enabled, false)) << "files sent by path alone make no message";
  // A screenshot tool's copy of a picture, pasted with Ctrl+V.
  const auto pixel = core::base64_decode(kPixel).value();
  auto copied = testing::hold_clipboard(host->x(), dir(), "image/png", std::string(pixel.begin(), pixel.end()));
  ASSERT_TRUE(copied);
  press_paste();
  EXPECT_TRUE(shows(cards, Json::array({"Q3 plan.docx", "budget.xlsx", "image.png"})));
  EXPECT_TRUE(shows("return document.querySelector('.meetings-tray img')?.src ?? null;",
                    std::string("data:image/png;base64,") + kPixel));
  EXPECT_TRUE(shows(send_enabled, true)) << "the pasted picture is a message to send";
  scroll_to_tray();
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-attachment-tray",
                                {".meetings-tray", "[data-testid=\"context-file-card\"]"}));

  click("[aria-label=\"Remove budget.xlsx\"]");
  EXPECT_TRUE(shows(cards, Json::array({"Q3 plan.docx", "image.png"})));
  scroll_to_tray();
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-attachment-tray-removed", {".meetings-tray"}));
  (void)host->shell().close_window("chatbot");
}

TEST_F(MeetingAttachmentTrayPageTest, PickedFilesAndAFileCopiedInAFileManagerWaitAsCards) {
  const auto minutes = dir() / "minutes.md";
  const auto slides = dir() / "slides.pptx";
  const auto copied = dir() / "copied notes.txt";
  for (const auto& file : {minutes, slides, copied}) write(file, "text");
  testing::answer_files_panel(host->states(), "Select files", {minutes, slides});
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  open(kTrayMeeting);
  ASSERT_TRUE(shows("return document.querySelector('.meetings-tray-pick')?.textContent ?? null;", "Pick files"));
  click(".meetings-tray-pick");
  EXPECT_TRUE(shows(cards, Json::array({"minutes.md", "slides.pptx"})));

  auto clipboard = copy_to_clipboard(copied);
  ASSERT_TRUE(clipboard);
  press_paste();
  EXPECT_TRUE(shows(cards, Json::array({"minutes.md", "slides.pptx", "copied notes.txt"})));
  EXPECT_TRUE(shows("return [...document.querySelectorAll('[data-testid=\"context-file-card\"]')].map(c => c.title);",
                    Json::array({minutes.string(), slides.string(), copied.string()})));
  auto record = storage::load_session_metadata(root(), kTrayMeeting);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->context_files.empty()) << "picked and copied files wait for the message only";
  scroll_to_tray();
  EXPECT_TRUE(testing::pictured(*host, "chatbot", "meeting-attachment-tray-picked", {".meetings-tray-pick", "[data-testid=\"context-file-card\"]"}));
  (void)host->shell().close_window("chatbot");
}

TEST_F(MeetingAttachmentTrayPageTest, AFileWhoseNameIsNotUtf8IsRefusedByNameWhetherPickedOrDropped) {
  const auto plain = dir() / "plain.md";
  const auto odd = dir() / "minutes\xff.md";
  for (const auto& file : {plain, odd}) write(file, "text");
  const Json refused = "File name is not UTF-8 text: " + (dir() / "minutes\uFFFD.md").string();
  testing::answer_files_panel(host->states(), "Select files", {plain, odd});
  auto shown = host->open_shown("chatbot", {120, 60});
  ASSERT_TRUE(shown) << shown.error().message;
  open(kTrayMeeting);
  click(".meetings-tray-pick");
  EXPECT_TRUE(shows("return document.querySelector('.meetings-tray-error')?.textContent ?? null;", refused));
  EXPECT_TRUE(shows(cards, Json::array()));

  // Dropped from the file manager (the drop's text/uri-list handed to the shell's handler): the
  // file whose name comes through is attached, the other is named on screen.
  const std::string uris = "file://" + plain.string() + "\r\nfile://" + dir().string() + "/minutes%FF.md\r\n";
  auto sent = shell::deliver_file_drop(host->shell(), "chatbot", uris, {24, 650});
  ASSERT_TRUE(sent && *sent);
  EXPECT_TRUE(shows("return document.querySelector('[data-testid=\"error-dialog\"] .error-text')?.textContent ?? null;", refused));
  EXPECT_TRUE(shows("return [...document.querySelectorAll('.meetings-context-name')].map(n => n.textContent);",
                    Json::array({"plain.md"})));
  EXPECT_TRUE(testing::wait_until([&] {
    auto record = storage::load_session_metadata(root(), kTrayMeeting);
    return record && record->context_files == std::vector<std::string>{plain.string()};
  }));
  (void)host->shell().close_window("chatbot");
}

}  // namespace
}  // namespace quorvil::sessions
