// The files of a chat turn on disk: inline attachments staged (equal names kept apart),
// pictures inlined within their limits, the attachment records, the output folder scan and
// the replacement of a meeting's context files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <chrono>

#include "chat/chat_attachments.h"
#include "chat/context_files_store.h"
#include "chat/turn_files.h"
#include "core/base64.h"
#include "storage/session_record.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quorvil::chat {
namespace {

namespace fs = std::filesystem;
using quorvil::testing::read_file;
using quorvil::testing::TempDir;
using quorvil::testing::write_file;

// Builds the URL that an inline attachment carries. An empty mime gives "data:;base64,...", a URL
// that names no type, which the staging tests use to make the declared type or the file name
// decide. The span merely borrows `bytes` for the call.
std::string data_url_of(std::string_view mime, std::string_view bytes) {
  std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return "data:" + std::string(mime) + ";base64," + core::base64_encode(view);
}

TEST(ChatInlineStagingTest, KeepsEveryFileOfEqualNamesAndTellsKindsApart) {
  TempDir dir;
  // Each entry is a name, an optional declared type and the data URL. The rows vary which of the
  // three tells the kind: "shot" is known by its URL, "voice" by its declared type, "clip.MP4" by
  // its extension. "notes" declares audio but its URL says text/plain, and the URL wins.
  std::vector<ChatAttachment> attachments = {
      {"image.png", std::nullopt, data_url_of("image/png", "first")},
      {"image.png", std::nullopt, data_url_of("image/png", "second")},
      {"image.png", std::nullopt, data_url_of("image/png", "third")},
      {"../report.pdf", "application/pdf", data_url_of("", "pdf")},
      {"clip.MP4", std::nullopt, data_url_of("", "mp4")},
      {"voice", "audio/ogg", data_url_of("", "ogg")},
      {"sound.png", "audio/wav", data_url_of("", "wav")},
      {"shot", std::nullopt, data_url_of("image/JPG", "jpg")},
      {"notes", "audio/ogg", data_url_of("text/plain", "txt")},
  };
  TurnAttachments turn;
  ASSERT_TRUE(stage_inline_attachments(attachments, dir.path(), turn));
  // Checked first because the lines below index the list by position.
  ASSERT_EQ(turn.paths.size(), attachments.size());
  // All files of one turn share a single new folder directly below the one passed in.
  auto folder = turn.paths[0].parent_path();
  EXPECT_EQ(folder.parent_path(), dir.path());
  std::vector<std::string> names;
  for (const auto& path : turn.paths) {
    EXPECT_EQ(path.parent_path(), folder);
    names.push_back(path.filename());
  }
  // A repeated name gets its number before the extension, counting from 2, so the file keeps its
  // type. The file names are the sanitized ones, as ".._report.pdf" shows.
  EXPECT_EQ(names, (std::vector<std::string>{"image.png", "image (2).png", "image (3).png", ".._report.pdf",
                                             "clip.MP4", "voice", "sound.png", "shot", "notes"}));
  // The contents prove that no later file of the same name replaced an earlier one.
  EXPECT_EQ(read_file(turn.paths[0]), "first");
  EXPECT_EQ(read_file(turn.paths[1]), "second");
  EXPECT_EQ(read_file(turn.paths[2]), "third");
  // These labels keep the name as it was sent, not the one on disk: the second picture is still
  // "image.png" and the report keeps its "../". When neither the URL nor the attachment names a
  // type, the label says application/octet-stream.
  EXPECT_EQ(turn.names[0], "image.png (image/png)");
  EXPECT_EQ(turn.names[1], "image.png (image/png)");
  EXPECT_EQ(turn.names[3], "../report.pdf (application/pdf)");
  EXPECT_EQ(turn.names[4], "clip.MP4 (application/octet-stream)");
  // "clip.MP4" is recognised by its extension, but its type stays none, since the attachment
  // stated none. "notes" is missing because its URL type is no media type.
  EXPECT_EQ(turn.media, (std::vector<UploadedMedia>{{turn.paths[4], "clip.MP4", std::nullopt},
                                                     {turn.paths[5], "voice", "audio/ogg"},
                                                     {turn.paths[6], "sound.png", "audio/wav"}}));
  // The lists are not exclusive: "sound.png" is media by its declared type audio/wav and a picture
  // by its extension. For "shot" the type arrives normalized, from image/JPG to image/jpeg.
  EXPECT_EQ(turn.images, (std::vector<ImageCandidate>{{turn.paths[0], "image/png"},
                                                       {turn.paths[1], "image/png"},
                                                       {turn.paths[2], "image/png"},
                                                       {turn.paths[6], "image/png"},
                                                       {turn.paths[7], "image/jpeg"}}));
  // Nothing but the files: no temporary file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 9);
}

TEST(ChatInlineStagingTest, AFailingAttachmentEndsTheStagingWithItsText) {
  TempDir dir;
  TurnAttachments turn;
  // The first attachment is good and the second has an upper-case prefix, so the call as a whole
  // fails with the data URL reader's own message.
  auto staged = stage_inline_attachments({{"a.txt", std::nullopt, data_url_of("text/plain", "a")},
                                          {"b.txt", std::nullopt, "DATA:text/plain;base64,YQ=="}},
                                         dir.path(), turn);
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().message, "Invalid data URL (missing data: prefix)");
  // A name that is not UTF-8 would be kept under replacement characters that name no file:
  // it is refused, and nothing of the message is written.
  const auto unnamed = dir / "unnamed";
  // The bad name comes second on purpose: the folder can only stay absent if the names are checked
  // before the first file is written.
  auto refused = stage_inline_attachments({{"a.txt", std::nullopt, data_url_of("text/plain", "a")},
                                           {"\xff.txt", std::nullopt, data_url_of("text/plain", "b")}},
                                          unnamed, turn);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "File name is not UTF-8 text: \uFFFD.txt");
  EXPECT_FALSE(fs::exists(unnamed));
  // A regular file stands where the folder should go, so no directory can be created below it. The
  // system's reason follows the prefix, which is why the check stops there.
  write_file(dir / "blocker", "x");
  auto blocked = stage_inline_attachments({{"a.txt", std::nullopt, data_url_of("text/plain", "a")}},
                                          dir / "blocker", turn);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message.starts_with("Failed to create attachment dir: ")) << blocked.error().message;
}

TEST(ChatInlineStagingTest, FilePathsAddMediaPicturesAndNamesAfterTheLast) {
  TurnAttachments turn;
  // None of these files is created by the test: the sorting goes by name alone. "/home/u/.mp3" has
  // no extension, so it is listed by name but is not media, and "p.PNG" matches despite its case.
  add_attachment_file_paths({"/home/u/talk.mp3", "/home/u/.mp3", "/home/u/p.PNG"}, turn);
  EXPECT_EQ(turn.media, (std::vector<UploadedMedia>{{"/home/u/talk.mp3", "talk.mp3", "audio/mpeg"}}));
  EXPECT_EQ(turn.images, (std::vector<ImageCandidate>{{"/home/u/p.PNG", "image/png"}}));
  EXPECT_EQ(turn.names, (std::vector<std::string>{"talk.mp3", ".mp3", "p.PNG"}));
}

TEST(ChatInlineImagesTest, InlinesFiveReadablePicturesAndTellsOfTheRest) {
  TempDir dir;
  std::vector<ImageCandidate> candidates;
  // Three candidates that cannot be inlined stand at the front: an empty file, a missing one and
  // an unsupported type. They must be skipped without ending the loop or using up a place, so
  // p0.png still comes first.
  write_file(dir / "empty.png", "");
  candidates.push_back({dir / "empty.png", "image/png"});
  candidates.push_back({dir / "missing.png", "image/png"});
  candidates.push_back({dir / "odd.bin", "image/tiff"});
  // Six good pictures, one more than the limit of five.
  for (int i = 0; i < 6; ++i) {
    auto path = dir / ("p" + std::to_string(i) + ".png");
    write_file(path, "png" + std::to_string(i));
    candidates.push_back({path, "image/png"});
  }
  auto inlined = inline_image_candidates(candidates);
  ASSERT_EQ(inlined.images.size(), 5u);
  // Tells that some candidate was not inlined; this list has both unusable ones and one over the
  // limit. The call below, where the single picture fits, leaves the flag unset.
  EXPECT_TRUE(inlined.left_out);
  EXPECT_EQ(inlined.images[0].data_url, data_url_of("image/png", "png0"));
  EXPECT_EQ(inlined.images[0].file_name, "p0.png");
  auto two = inline_image_candidates({{dir / "p0.png", "IMAGE/JPG"}});
  ASSERT_EQ(two.images.size(), 1u);
  EXPECT_FALSE(two.left_out);
  // The candidate's type is normalized before it is used, here from IMAGE/JPG.
  EXPECT_EQ(two.images[0].mime_type, "image/jpeg");
}

// Sets the access and modification times, in that order, to the same value. With `link` the
// symlink itself is stamped; without it the call would follow the link to its target. The function
// returns void because ASSERT_EQ needs that, and a failure leaves just this helper, not the
// calling test.
void set_mtime(const fs::path& path, const struct timespec& time, bool link = false) {
  struct timespec times[2] = {time, time};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, link ? AT_SYMLINK_NOFOLLOW : 0), 0) << path;
}

TEST(ChatOutputScanTest, FindsTheFolderOwnFilesWrittenSinceTheTurnBegan) {
  TempDir dir;
  // The two times are one nanosecond apart, so the scan must compare finer than whole seconds and
  // count a file written exactly at the start of the turn.
  const struct timespec since = {1'700'000'000, 500};
  const struct timespec older = {1'700'000'000, 499};
  // The cast is needed because the clock's tick may be coarser than a nanosecond, and such a
  // conversion is not implicit.
  auto since_point = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(since.tv_sec) +
                                                                      std::chrono::nanoseconds(since.tv_nsec)));
  write_file(dir / "equal.docx", "e");
  set_mtime(dir / "equal.docx", since);
  write_file(dir / "older.docx", "o");
  set_mtime(dir / "older.docx", older);
  // Both files carry the current time, far later than `since`, so the list of announced names
  // alone decides. The names are compared with case, and the pair needs a file system that tells
  // the two apart.
  write_file(dir / "announced.md", "a");
  write_file(dir / "Announced.md", "A");
  // A file in a subfolder is not found however new it is, and the next one shows that a package
  // part is left out even at the top level.
  fs::create_directories(dir / "deck" / "ppt");
  write_file(dir / "deck" / "ppt" / "slide1.xml", "s");
  write_file(dir / "[Content_Types].xml", "c");
  // The link and its target both carry the time `since`, so the result does not depend on which of
  // the two is read.
  fs::create_symlink(dir / "equal.docx", dir / "link.docx");
  set_mtime(dir / "link.docx", since, true);
  // The target is never created; a link that leads to no file is not reported.
  fs::create_symlink(dir / "gone", dir / "broken.docx");
  auto found = output_files_written_since(dir.path(), {"announced.md"}, since_point);
  // A directory lists its entries in no fixed order, so the names are compared as a set.
  std::set<std::string> names;
  for (const auto& path : found) {
    EXPECT_EQ(path.parent_path(), dir.path());
    names.insert(path.filename());
  }
  EXPECT_EQ(names, (std::set<std::string>{"equal.docx", "Announced.md", "link.docx"}));
  // A missing output folder means that nothing was written, not an error.
  EXPECT_TRUE(output_files_written_since(dir / "none", {}, since_point).empty());
}

TEST(ChatOutputScanTest, AttachmentRecordsNameEachPath) {
  // ".." names no file, so its record is called "attachment". A name that is not UTF-8 gets the
  // same fallback, while its path is kept with U+FFFD in place of the bad byte.
  auto records = chat_message_attachments({"/m/a/report.pdf", "/m/a/..", fs::path("/m/\xff.txt")});
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], (ChatMessageAttachment{"report.pdf", "/m/a/report.pdf"}));
  EXPECT_EQ(records[1], (ChatMessageAttachment{"attachment", "/m/a/.."}));
  EXPECT_EQ(records[2], (ChatMessageAttachment{"attachment", "/m/\uFFFD.txt"}));
}

}  // namespace
}  // namespace quorvil::chat


namespace quorvil::chat {
namespace {

// Adds nothing to the shared store fixture; it gives these tests a suite name of their own.
class ChatContextFilesStoreTest : public sessions::StoreTest {};

TEST_F(ChatContextFilesStoreTest, AnEmptyListClearsTheFilesAndStillStampsTheRecord) {
  // The scope must be set before the store is used, and its id must match the one passed to
  // account_folder below.
  storage::set_active_account_scope(7);
  std::filesystem::create_directories(account_folder(7) / "m1" / "data");
  storage::SessionMetadata record;
  record.id = "m1";
  record.name = "Meeting";
  record.created_at = "2026-03-01T10:00:00+00:00";
  // An old, fixed stamp, so that any later update is sure to differ from it.
  record.updated_at = "2026-03-01T10:00:00+00:00";
  record.context_files = {"/home/u/a.docx", "/home/u/a.docx"};
  ASSERT_TRUE(storage::save_session_metadata(root(), record));
  // The new list replaces the old one instead of being merged with it: a.docx is gone, and the
  // order and the repeated "/b" are kept as given.
  ASSERT_TRUE(update_session_context_files(root(), "m1", {"/b", "/a", "/b"}));
  auto kept = storage::load_session_metadata(root(), "m1");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->context_files, (std::vector<std::string>{"/b", "/a", "/b"}));
  ASSERT_TRUE(update_session_context_files(root(), "m1", {}));
  auto cleared = storage::load_session_metadata(root(), "m1");
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->context_files.empty());
  // The new stamp comes from the time of the run, so the test can check only that it changed and
  // that it is still written with the +00:00 offset.
  EXPECT_NE(cleared->updated_at, "2026-03-01T10:00:00+00:00");
  EXPECT_TRUE(cleared->updated_at.ends_with("+00:00")) << cleared->updated_at;
  // An unknown meeting is an error even when there is nothing to store.
  EXPECT_FALSE(update_session_context_files(root(), "missing", {}));
}

}  // namespace
}  // namespace quorvil::chat
