// The chat's readers of user and agent text: approval phrases, agent_action blocks, data
// URLs, media kinds, the files_modified block, the retired artifact_update block, network
// failures; each as a table.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chat/approval_phrases.h"
#include "chat/artifact_update.h"
#include "chat/chat_attachments.h"
#include "chat/files_modified.h"
#include "chat/network_error.h"

namespace quorvil::chat {
namespace {

struct ApprovalCase {
  std::string message;
  bool approves;
};

// The whole message has to be an approval; a phrase with other words around it does not count, as
// "run the tasks for me" shows.
TEST(ChatApprovalPhraseTest, ReadsTheTableOfMessages) {
  // Neighbouring rows differ in one detail. "Go ahead!" approves and "Go ahead?" does not; "run
  // it" approves and a bare "run" does not; two spaces at either end are accepted, a trailing
  // newline is not. The long row is 146 + 8 + 146 = 300 characters around the same two words, so
  // padding alone can get a message refused.
  const std::vector<ApprovalCase> cases = {
      {"Go ahead!", true},
      {"Go ahead?", false},
      {"go  ahead", true},
      {"Yes, please run the pending to-dos now.", true},
      {"OK go ahead", true},
      {"OK, go ahead and execute!", true},
      {"okay go", false},
      {"好的，执行这些任务。", true},
      {"好的,请帮我运行待办", true},
      {"执行吧", false},
      {"执行", true},
      {"请执行", true},
      {"帮我执行所有待办任务", true},
      {"run", false},
      {"run it", true},
      {"execute", true},
      {"please execute", true},
      {"please run the tasks", true},
      {"run the tasks for me", false},
      {"go ahead and run it now", true},
      {"approve and execute all pending tasks now", true},
      {std::string(146, ' ') + "go ahead" + std::string(146, ' '), false},
      {"  go ahead  ", true},
      {"go ahead\n", false},
      {"\u201Cgo ahead\u201D", false},
      {"执行\uFF1F", false},
      {"Go ahead ! .", false},  // the closing marks stop at the space
      {"", false},
      {"GO AHEAD AND DO IT", true},
      {"sure, do it", true},
  };
  for (const auto& [message, approves] : cases) {
    EXPECT_EQ(is_approval_phrase(message), approves) << message;
  }
}

// An action of none means the reply is ordinary text and starts nothing.
struct ActionCase {
  std::string reply;
  std::optional<std::string> action;
};

TEST(ChatAgentActionTest, ReadsOnlyAWholeReplyOfOneBlock) {
  // Blank space around the block and CRLF line ends are accepted, but text before or after it is
  // not, so a block quoted inside an answer starts no action. The object must hold the key "type"
  // once and nothing else: a further key, a repeated key, an unknown value, an enclosing array or
  // trailing text each give none. The fence has exactly three backticks and a line of its own.
  const std::vector<ActionCase> cases = {
      {"```agent_action\n{\"type\":\"approve_and_execute\"}\n```", "approve_and_execute"},
      {"  \n```agent_action\r\n{\"type\":\"generate_summary\"}\n```\n", "generate_summary"},
      {"```agent_action\n{\"type\":\"export_summary_docx\"}\n```", "export_summary_docx"},
      {"```agent_action\n{\"type\":\"export_transcript_docx\"}\n```", "export_transcript_docx"},
      {"Sure.\n```agent_action\n{\"type\":\"approve_and_execute\"}\n```", std::nullopt},
      {"```agent_action\n{\"type\":\"approve_and_execute\"}\n```\nDone.", std::nullopt},
      {"```agent_action\n{\"type\":\"approve_and_execute\",\"reason\":\"x\"}\n```", std::nullopt},
      {"```agent_action\n{\"type\":\"approve_and_execute\",\"type\":\"generate_summary\"}\n```", std::nullopt},
      {"```agent_action\n{}\n```", std::nullopt},
      {"```agent_action\n{\"type\":\"delete_everything\"}\n```", std::nullopt},
      {"```agent_action\n{\"type\":\"approve_and_execute\"} x\n```", std::nullopt},
      {"```agent_action\n[{\"type\":\"approve_and_execute\"}]\n```", std::nullopt},
      {"```agent_action\n```", std::nullopt},
      {"```agent_action {\"type\":\"approve_and_execute\"}```", std::nullopt},
      {"````agent_action\n{\"type\":\"approve_and_execute\"}\n```", std::nullopt},
  };
  for (const auto& [reply, action] : cases) EXPECT_EQ(parse_agent_action(reply), action) << reply;
  // export_kind sorts the names that parse_agent_action lets through. A valid action that exports
  // nothing, such as generate_summary, answers None.
  EXPECT_EQ(export_kind("export_summary_docx"), ExportKind::Summary);
  EXPECT_EQ(export_kind("export_transcript_docx"), ExportKind::Transcript);
  EXPECT_EQ(export_kind("generate_summary"), ExportKind::None);
}

// A row either fails with exactly `error` or decodes to `mime` and `bytes`; in failing rows those
// two are not looked at. A mime of none means that the URL names no type.
struct DataUrlCase {
  std::string url;
  std::string error;  // empty: decodes
  std::optional<std::string> mime;
  std::string bytes;
};

TEST(ChatDataUrlTest, ReadsTheTableOfDataUrls) {
  // The "data:" prefix must be lower case, while the base64 marker may be in either case and must
  // be a whole parameter, so "base64x" is refused. Other parameters are dropped from the type:
  // "text/plain;charset=utf-8" gives "text/plain". In the rows that decode, "aGk=" stands for the
  // two bytes of "hi".
  const std::vector<DataUrlCase> cases = {
      {"data:,aGk=", "Data URL must be base64 encoded", std::nullopt, ""},
      {"data:image/png;base64", "Invalid data URL payload", std::nullopt, ""},
      {"DATA:image/png;base64,aGk=", "Invalid data URL (missing data: prefix)", std::nullopt, ""},
      {"data:text/plain;BASE64,aGk=", "", "text/plain", "hi"},
      {"data:;base64,aGk=", "", std::nullopt, "hi"},
      {"data:text/plain;charset=utf-8;base64,aGk=", "", "text/plain", "hi"},
      {"data:text/plain;base64x,aGk=", "Data URL must be base64 encoded", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_chat_data_url(c.url);
    // Failing rows end here, because `parsed` holds no value to compare.
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed) << c.url;
      EXPECT_EQ(parsed.error().message, c.error) << c.url;
      continue;
    }
    ASSERT_TRUE(parsed) << c.url << ": " << parsed.error().message;
    EXPECT_EQ(parsed->mime_type, c.mime) << c.url;
    EXPECT_EQ(std::string(parsed->bytes.begin(), parsed->bytes.end()), c.bytes) << c.url;
  }
  // The same payload without its "=" is refused, so padding is required. Just the start of the
  // message is compared, as the rest is the decoder's own wording.
  auto unpadded = parse_chat_data_url("data:text/plain;base64,aGk");
  ASSERT_FALSE(unpadded);
  EXPECT_TRUE(unpadded.error().message.starts_with("Base64 decode failed: ")) << unpadded.error().message;
}

TEST(ChatMediaKindTest, NamesAndTypesFollowTheTables) {
  // Separators of both kinds become underscores while dots stay, so "../report.pdf" turns into one
  // harmless-looking but single file name that no longer leads out of a folder.
  EXPECT_EQ(sanitize_attachment_name("../report.pdf"), ".._report.pdf");
  EXPECT_EQ(sanitize_attachment_name("a\\b.txt"), "a_b.txt");
  // A name of nothing but spaces would leave no file name, so a fixed one takes its place.
  // Otherwise outer spaces are trimmed and inner ones kept.
  EXPECT_EQ(sanitize_attachment_name("   "), "attachment");
  EXPECT_EQ(sanitize_attachment_name(" notes v2.txt "), "notes v2.txt");
  // Case is ignored, but the type must match a known one as a whole: parameters are not cut off,
  // so "video/mp4; codecs=avc1" fails although "video/mp4" is a type the extension lookup below
  // returns.
  EXPECT_TRUE(is_audio_or_video_mime("Audio/Ogg"));
  EXPECT_TRUE(is_audio_or_video_mime("video/quicktime"));
  EXPECT_FALSE(is_audio_or_video_mime("video/mp4; codecs=avc1"));
  EXPECT_FALSE(is_audio_or_video_mime("video/x-matroska"));
  EXPECT_EQ(media_mime_from_extension("/x/clip.MP4"), "video/mp4");
  EXPECT_EQ(media_mime_from_extension("/x/a.m4v"), "video/x-m4v");
  // A leading dot makes a hidden file, not an extension, and in the next line the last path
  // component is "..", whatever the folder before it is called.
  EXPECT_EQ(media_mime_from_extension("/x/.mp3"), std::nullopt);
  EXPECT_EQ(media_mime_from_extension("/x/song.mp3/.."), std::nullopt);
  EXPECT_EQ(media_mime_from_extension("/x/notes.txt"), std::nullopt);
  // Trims, lowers the case and maps the alias image/jpg to image/jpeg. An image type outside the
  // table, such as SVG, gives none.
  EXPECT_EQ(normalize_image_mime(" image/JPG "), "image/jpeg");
  EXPECT_EQ(normalize_image_mime("image/webp"), "image/webp");
  EXPECT_EQ(normalize_image_mime("image/svg+xml"), std::nullopt);
  EXPECT_EQ(image_mime_from_extension("/x/p.JPEG"), "image/jpeg");
  EXPECT_EQ(image_mime_from_extension("/x/.png"), std::nullopt);
  EXPECT_EQ(media_transcript_block("a.wav", "  hi  "), "File: a.wav\nTranscript:\nhi");
  // Each "é" takes two bytes in UTF-8, so this text is 12,000 characters but 24,000 bytes. It must
  // come through whole, which proves that the limit counts characters; a limit in bytes would cut
  // it in half.
  std::string exact;
  for (int i = 0; i < 12000; ++i) exact += "é";
  EXPECT_EQ(media_transcript_block("n", exact), "File: n\nTranscript:\n" + exact);
  // One character more, 12,001 in all, drops the surplus "x" and adds the marker.
  EXPECT_EQ(media_transcript_block("n", exact + "x"), "File: n\nTranscript:\n" + exact + "...[truncated]");
}

// `entries` is what parsing returns and `stripped` is the text shown without the block. The two
// are separate results, since a block can be removed without yielding any entry.
struct FilesModifiedCase {
  std::string text;
  std::vector<FilesModifiedEntry> entries;
  std::string stripped;
};

TEST(ChatFilesModifiedTest, ReadsAndStripsTheFirstBlock) {
  const std::string block = "```files_modified\n[{\"path\":\"/o/a.docx\",\"backupPath\":\"/b/a.docx\",\"summary\":\"s\"}]\n```";
  // A closed block is stripped even when its content is unusable, whereas without a closed block
  // the text comes back untouched, outer blanks included. One bad entry empties the whole list: a
  // missing path, a path that is no string, a null summary or a repeated key. Missing optional
  // keys read as empty strings and unknown keys are ignored. With two blocks the first is read and
  // removed and the second stays in the text.
  const std::vector<FilesModifiedCase> cases = {
      {"  no block here \n", {}, "  no block here \n"},
      {"text ```files_modified\n[]", {}, "text ```files_modified\n[]"},
      {"Done.\n```files_modified\n{\"path\":\"/o/a\"}\n```", {}, "Done."},
      {"```files_modified\n[{\"path\":\"/o/a\"},{\"summary\":\"x\"}]\n```", {}, ""},
      {"```files_modified\n[{\"path\":\"/o/a\"}]\n```", {{"/o/a", "", ""}}, ""},
      {"```files_modified\n[{\"path\":\"/o/a\",\"extra\":1}]\n```", {{"/o/a", "", ""}}, ""},
      {"```files_modified\n[{\"path\":\"/o/a\",\"summary\":null}]\n```", {}, ""},
      {"```files_modified\n[{\"path\":\"/o/a\",\"path\":\"/o/b\"}]\n```", {}, ""},
      {"```files_modified\n[{\"path\":\"/o/a\"}] x\n```", {}, ""},
      {"```files_modified\n[{\"path\":7}]\n```", {}, ""},
      {"I edited it.\n\n" + block, {{"/o/a.docx", "/b/a.docx", "s"}}, "I edited it."},
      {block + "\nthen\n```files_modified\n[{\"path\":\"/o/c\"}]\n```",
       {{"/o/a.docx", "/b/a.docx", "s"}},
       "then\n```files_modified\n[{\"path\":\"/o/c\"}]\n```"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_files_modified_block(c.text), c.entries) << c.text;
    EXPECT_EQ(strip_files_modified_block(c.text), c.stripped) << c.text;
  }
}

// Tells the XML pieces of an unpacked Office document from the documents a user would open.
TEST(ChatFilesModifiedTest, TellsOfficePartsApart) {
  // A folder named "word" is not enough, as /o/word/report.docx shows, and neither is the .xml
  // ending, as /o/notes.xml shows. Backslash paths are split as well, the ending is
  // case-sensitive, and a file called just ".rels" has no ending to match.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/o/unpacked/word/document.xml", true},
      {"C:\\o\\deck\\ppt\\slides\\slide1.xml", true},
      {"/o/x/_rels/doc.xml.rels", true},
      {"/o/x/[Content_Types].xml", true},
      {"/o/word/report.docx", false},
      {"/o/word/Document.XML", false},
      {"/o/_rels/.rels", false},
      {"/o/notes.xml", false},
      {"", false},
      {"/o/word/..", false},
  };
  for (const auto& [path, part] : cases) EXPECT_EQ(is_office_package_part(path), part) << path;
}

TEST(ChatFilesModifiedTest, RecordsOnlyPathsInTheOutputFolderOrGranted) {
  const std::filesystem::path output = "/m/s1/output";
  // A grant may name a single file or a folder; a folder's grant covers the files below it.
  const std::vector<std::filesystem::path> granted = {"/home/u/plan.docx", "/home/u/shared"};
  // Paths are compared by component after ".." is taken into account: /m/s1/output/../secrets
  // starts with the output folder's text but lies outside it, and /m/s1/outputx merely shares its
  // first letters. The output folder itself and relative paths are refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/m/s1/output/a.docx", true},   {"/m/s1/output/sub/b.txt", true},  {"/m/s1/output/../secrets", false},
      {"/m/s1/output", false},         {"/home/u/plan.docx", true},        {"/home/u/shared/x.md", true},
      {"/home/u/other.docx", false},   {"relative/a.docx", false},         {"/m/s1/outputx/a", false},
  };
  for (const auto& [path, allowed] : cases) {
    EXPECT_EQ(is_recordable_edit_path(path, output, granted), allowed) << path;
  }
}

// The verdict depends on both fields: the same words can count as a network failure from one kind
// of outcome and not from another.
struct NetworkCase {
  ExchangeOutcomeKind kind;
  std::string text;
  bool network;
};

// The texts our HTTP client (curl) and the agent server give for a refused port, a reset, a
// time-out and a model peer that is down. Our client's refused port ("Couldn't connect to
// server") and the agent server's "Unable to connect" name none of the markers: those are no
// network failures for the chat's retry.
TEST(ChatNetworkErrorTest, ReadsTheMarkersOfTheErrorText) {
  // Markers are matched without regard to case and count for AgentError and ReplyWithError.
  // "Operation timed out" in an AgentError is a network failure, "timed out" in an
  // EventStreamError is not, and a normal Reply that mentions TLS is just an answer. The second
  // row differs from the first in naming "Connection REFUSED", which is what turns it into a
  // match.
  const std::vector<NetworkCase> cases = {
      {ExchangeOutcomeKind::AgentError,
       "Message send failed: cannot connect to http://127.0.0.1:4096/session/s/message: Failed to connect to 127.0.0.1 "
       "port 4096 after 0 ms: Couldn't connect to server",
       false},
      {ExchangeOutcomeKind::AgentError, "Message send failed: Couldn't connect to server: Connection REFUSED", true},
      {ExchangeOutcomeKind::AgentError, "Message send failed: Recv failure: Connection reset by peer", true},
      {ExchangeOutcomeKind::AgentError, "Message send failed: Operation timed out after 30000 milliseconds", true},
      {ExchangeOutcomeKind::AgentError, "Message send failed: SSL certificate problem", true},
      {ExchangeOutcomeKind::ReplyWithError, "Cannot connect to API: Connection closed.", true},
      {ExchangeOutcomeKind::ReplyWithError, "Unable to connect. Is the computer able to access the url?", false},
      {ExchangeOutcomeKind::ReplyWithError, "Failed to fetch", true},
      {ExchangeOutcomeKind::AgentError, "Message send failed: HTTP 500", false},
      {ExchangeOutcomeKind::EventStreamError, "Event stream error: timed out", false},
      {ExchangeOutcomeKind::EventStreamError, "Event stream error: chat stream subscription was not ready", false},
      {ExchangeOutcomeKind::Reply, "TLS handshakes explained", false},
      {ExchangeOutcomeKind::AgentError, "dns error: no such host", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_network_error(c.kind, c.text), c.network) << c.text;
}

}  // namespace
}  // namespace quorvil::chat

namespace quorvil::chat {
namespace {

// Two shapes of success: a fenced block gives both the JSON and the remaining reply, a bare object
// gives the JSON alone.
struct ArtifactUpdateCase {
  std::string reply;
  std::optional<std::string> json;       // none: no update
  std::optional<std::string> remaining;  // the reply without a fenced block
};

TEST(ChatArtifactUpdateTest, FindsTheFencedBlockElseTheObjectAroundArtifactType) {
  // In the second row the object starts at the brace before "x", not at the nearest word, and the
  // "}" inside the string \"a}b\\\"c\" must not close it; nor may the escaped quote end the
  // string. An opened fence that never closes gives no update, even with a complete object after
  // it, and so does an object with two opening braces and one closing. The empty fence still
  // counts as an update, with empty JSON, so the content is not validated here.
  const std::vector<ArtifactUpdateCase> cases = {
      {"Done.\n```artifact_update\n{\"artifactType\":\"todoList\",\"items\":[]}\n```\nBye",
       R"({"artifactType":"todoList","items":[]})", "Done.Bye"},
      {"Here: {\"x\": 1, \"artifactType\": \"todoList\", \"payload\": {\"items\": [{\"t\": \"a}b\\\"c\"}]}} ok",
       R"({"x": 1, "artifactType": "todoList", "payload": {"items": [{"t": "a}b\"c"}]}})", std::nullopt},
      {"Start ```artifact_update\n{\"artifactType\": \"todoList\"}", std::nullopt, std::nullopt},
      {"{\"artifactType\": \"todoList\", \"payload\": {\"items\": []}", std::nullopt, std::nullopt},
      {"No braces before artifactType {}", std::nullopt, std::nullopt},
      {"Plain answer.", std::nullopt, std::nullopt},
      {"```artifact_update```", "", ""},
  };
  for (const auto& c : cases) {
    const auto update = extract_artifact_update(c.reply);
    ASSERT_EQ(update.has_value(), c.json.has_value()) << c.reply;
    if (!update) continue;
    EXPECT_EQ(update->json, *c.json) << c.reply;
    // Compares optionals, so a bare object must leave the remaining reply unset; an empty string
    // would fail.
    EXPECT_EQ(update->remaining_reply, c.remaining) << c.reply;
  }
}

// Random texts built from the readers' own markers: no crash, sanitizer report or hang.
TEST(ChatReadersFuzzTest, ReadersSurviveRandomTexts) {
  // Whole markers, halves of markers and broken UTF-8: 0xFF is never valid, and 0xE4 0xB8 is a
  // three-byte character that lacks its last byte. Joined at random they give unclosed fences,
  // nested blocks and characters cut in the middle.
  const std::vector<std::string> pieces = {
      "```agent_action\n", "```files_modified", "```", "\n", "\r\n", "{", "}", "[", "]", "\"type\"", ":", ",",
      "\"approve_and_execute\"", "\"path\"", "\"/o/a\"", "null", "data:", ";base64", ";BASE64", "aGk=", "=", "==",
      "go ahead", "please ", "执行", "好的，", "！", "。", "?", " ", "\xff", "\xe4\xb8", "\\", "\"", "now", "run it",
      "```artifact_update", "artifactType"};
  // The fixed seed yields the same sequence of texts on each run, so a failure can be repeated.
  std::mt19937 random(20261219);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Between 0 and 23 pieces, so the empty text is tried as well.
    const int count = static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    (void)is_approval_phrase(text);
    (void)parse_agent_action(text);
    (void)parse_chat_data_url(text);
    (void)parse_files_modified_block(text);
    // Whatever the input, removing a block must not make the text longer.
    auto stripped = strip_files_modified_block(text);
    EXPECT_LE(stripped.size(), text.size());
    (void)is_office_package_part(text);
    (void)sanitize_attachment_name(text);
    // The JSON is part of the reply, so it cannot be larger than the reply.
    if (auto update = extract_artifact_update(text)) {
      EXPECT_LE(update->json.size(), text.size());
    }
  }
}

}  // namespace
}  // namespace quorvil::chat
