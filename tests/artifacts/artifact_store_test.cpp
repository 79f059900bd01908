// The artifact store on disk: version files, their reader's leniencies and refusals, the
// latest version, the listing with its unreadable artifacts, and exclusive creation.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ranges>
#include <string>
#include <thread>
#include <vector>

#include "artifacts/artifact_store.h"
#include "support/temp_dir.h"

namespace quorvil::artifacts {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Builds a record with the required keys and nothing optional; doubled braces are literal ones for
// fmt. The extra text is placed just before the closing brace and so must begin with a comma:
// ,"id":"b" yields a record with two "id" keys. The id is "a" in whatever folder a test puts the
// file.
std::string record_text(std::string_view workspace, std::string_view type, std::string_view extra = "") {
  return fmt::format(R"({{"id":"a","workspaceId":"{}","type":"{}","version":1,"createdBy":"system",)"
                     R"("createdAt":"5","status":"valid","payload":{{}}{}}})",
                     workspace, type, extra);
}

// The smallest request the tests share. It sets "lines" before "fullText", and the version file is
// expected to keep that order.
NewArtifact transcript_request() {
  NewArtifact request;
  request.workspace_id = "meeting-1";
  request.type = ArtifactType::Transcript;
  request.created_by = ArtifactCreator::System;
  request.payload = core::Json::object();
  request.payload["lines"] = core::Json::array();
  request.payload["fullText"] = "[Ana] hi";
  return request;
}

TEST(ArtifactStoreTest, CreatedVersionFileIsPrettyWithAllKeysInOrder) {
  TempDir dir;
  auto request = transcript_request();
  request.inputs.push_back({"artifact-1-0", 2, "source_transcript"});
  request.metadata = core::Json::object({{"auto", true}});
  auto artifact = create_artifact(dir.path(), request);
  ASSERT_TRUE(artifact) << artifact.error().display();
  EXPECT_TRUE(artifact->id.starts_with("artifact-"));
  // The id and the time are made during creation, so the expected text takes them from the
  // returned artifact. Optional parts are written even when empty: parentId as null, outputs as an
  // empty list. No newline follows the last brace.
  const std::string expected = fmt::format(R"({{
  "id": "{}",
  "workspaceId": "meeting-1",
  "type": "transcript",
  "version": 1,
  "parentId": null,
  "createdBy": "system",
  "createdAt": "{}",
  "status": "valid",
  "frozen": false,
  "inputs": [
    {{
      "artifactId": "artifact-1-0",
      "artifactVersion": 2,
      "role": "source_transcript"
    }}
  ],
  "outputs": [],
  "payload": {{
    "lines": [],
    "fullText": "[Ana] hi"
  }},
  "metadata": {{
    "auto": true
  }}
}})",
                                           artifact->id, artifact->created_at);
  EXPECT_EQ(read_file(artifact_version_path(dir.path(), artifact->id, 1)), expected);
  auto back = read_artifact_version(dir.path(), artifact->id, 1);
  ASSERT_TRUE(back) << back.error().display();
  // The record read from disk must equal the one returned, so creation may not report anything
  // that it did not store.
  EXPECT_EQ(*back, *artifact);
  // Only the version file is left in the artifact's folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / artifact->id), fs::directory_iterator()), 1);
}

TEST(ArtifactStoreTest, IdsOfOneMillisecondDiffer) {
  TempDir dir;
  std::vector<std::string> ids;
  // Twenty creations in a tight loop are likely to share milliseconds, so the time alone cannot
  // make the ids distinct.
  for (int i = 0; i < 20; ++i) ids.push_back(create_artifact(dir.path(), transcript_request()).value().id);
  // Sorting first is necessary, because unique only finds duplicates that stand next to each
  // other.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

TEST(ArtifactStoreTest, ReaderDefaultsLeniencesAndRefusals) {
  struct Case {
    std::string text;
    // Whether the text parses at all; type and status are compared only when it does.
    bool reads;
    ArtifactType type = ArtifactType::Legacy;
    ArtifactStatus status = ArtifactStatus::Valid;
  };
  // An unknown type or status is read as Legacy and unknown keys are ignored, but an unknown
  // creator or a missing status is refused. So are repeated keys, at the top level and inside the
  // payload, text after the record, and version 4294967296, which is one more than 32 bits can
  // hold.
  const Case cases[] = {
      {record_text("m", "fileDiff"), true, ArtifactType::FileDiff},
      {record_text("m", "summary"), true, ArtifactType::Legacy},
      {record_text("m", "legacy"), true, ArtifactType::Legacy},
      {record_text("m", "todoList", R"(,"status2":1,"unknown":[1])"), true, ArtifactType::TodoList},
      {R"({"id":"a","workspaceId":"m","type":"transcript","version":1,"createdBy":"system","createdAt":"5","status":"old","payload":1})",
       true, ArtifactType::Transcript, ArtifactStatus::Legacy},
      {R"({"id":"a","workspaceId":"m","type":"transcript","version":1,"createdBy":"robot","createdAt":"5","status":"valid","payload":1})",
       false},
      {R"({"id":"a","workspaceId":"m","type":"transcript","version":1,"createdBy":"user","createdAt":"5","payload":1})", false},
      {record_text("m", "transcript", R"(,"id":"b")"), false},
      {R"({"id":"a","workspaceId":"m","type":"transcript","version":1,"createdBy":"user","createdAt":"5","status":"valid","payload":{"k":1,"k":2}})",
       false},
      {R"({"id":"a","workspaceId":"m","type":"transcript","version":4294967296,"createdBy":"user","createdAt":"5","status":"valid","payload":1})",
       false},
      {record_text("m", "transcript") + " x", false},
      {std::string(200, '[') + std::string(200, ']'), false},
  };
  for (const auto& c : cases) {
    auto artifact = parse_artifact(c.text);
    ASSERT_EQ(artifact.has_value(), c.reads) << c.text;
    if (!artifact) continue;
    EXPECT_EQ(artifact->type, c.type) << c.text;
    EXPECT_EQ(artifact->status, c.status) << c.text;
  }
  // Each optional key is absent here, so these are the reader's defaults.
  auto bare = parse_artifact(record_text("m", "transcript")).value();
  EXPECT_EQ(bare.parent_id, std::nullopt);
  EXPECT_FALSE(bare.frozen);
  EXPECT_TRUE(bare.inputs.empty());
  EXPECT_TRUE(bare.outputs.empty());
  EXPECT_TRUE(bare.metadata.is_null());
  // A legacy type is written back as "legacy".
  auto legacy = parse_artifact(record_text("m", "summary")).value();
  // The name "summary" is not kept: reading and rewriting such a record changes its type text.
  EXPECT_EQ(artifact_to_json(legacy)["type"], "legacy");
}

TEST(ArtifactStoreTest, ReadErrorsNameTheirKind) {
  TempDir dir;
  auto missing = read_artifact_version(dir.path(), "a", 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "NotFound(\"" + (dir.path() / "a" / "v1.json").string() + "\")");
  fs::create_directories(dir.path() / "a");
  write_file(dir.path() / "a" / "v1.json", "{");
  auto broken = read_artifact_version(dir.path(), "a", 1);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ArtifactStoreError::Kind::Json);
  write_file(dir.path() / "a" / "v2.json", "\xff");
  // The lone byte FF is not UTF-8, and this counts as a failure to read the file (Io), while
  // readable text with broken JSON, as in v1, is a Json error.
  EXPECT_EQ(read_artifact_version(dir.path(), "a", 2).error().kind, ArtifactStoreError::Kind::Io);
  // Ids that would leave the root are never looked up.
  EXPECT_EQ(read_artifact_version(dir.path(), "..", 1).error().kind, ArtifactStoreError::Kind::NotFound);
  EXPECT_EQ(latest_artifact_version(dir.path(), "../a").value(), std::nullopt);
  // The display text is quoted, with quotes, backslashes and newlines escaped, so it stays on one
  // line.
  EXPECT_EQ((ArtifactStoreError{ArtifactStoreError::Kind::AlreadyExists, "a\"b\\c\n"}).display(),
            R"(AlreadyExists("a\"b\\c\n"))");
}

// A payload that is no JSON text (bytes that are not UTF-8) fails as such, by either writer,
// and leaves no version behind; the version written after it holds its own payload.
TEST(ArtifactStoreTest, AnUnwritablePayloadFailsAsJsonAndWritesNothing) {
  TempDir dir;
  auto request = transcript_request();
  // E9 opens a three-byte sequence in UTF-8 and nothing follows it, so the string cannot be
  // written as JSON text.
  request.payload["fullText"] = "caf\xe9";
  auto created = create_artifact(dir.path(), request);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind, ArtifactStoreError::Kind::Json);
  auto good = create_artifact(dir.path(), transcript_request()).value();
  auto broken = good;
  // Version 2 is free, so the refusal comes from the payload and not from an existing file.
  broken.version = 2;
  broken.payload = "caf\xe9";
  EXPECT_EQ(write_artifact_version(dir.path(), broken).error().kind, ArtifactStoreError::Kind::Json);
  // The failed write must leave the caller's record as it was.
  EXPECT_EQ(broken.payload, "caf\xe9");
  EXPECT_EQ(latest_artifact_version(dir.path(), good.id).value(), 1u);
  EXPECT_EQ(get_artifact(dir.path(), good.id).value(), good);
  // Looks through all folders and counts regular files only, so a leftover temporary file would
  // show, while an empty folder would not.
  auto files = fs::recursive_directory_iterator(dir.path()) |
               std::views::filter([](const fs::directory_entry& entry) { return entry.is_regular_file(); });
  EXPECT_EQ(std::ranges::distance(files), 1);
}

TEST(ArtifactStoreTest, LatestVersionCountsOnlyVersionNames) {
  TempDir dir;
  auto folder = dir.path() / "a";
  fs::create_directories(folder);
  EXPECT_EQ(latest_artifact_version(dir.path(), "a").value(), std::nullopt);
  EXPECT_EQ(latest_artifact_version(dir.path(), "absent").value(), std::nullopt);
  // None of these is a version: no digits, a minus sign, a wrong prefix, a wrong extension, 2^32
  // and a plus sign without digits. The overflowing number is ignored rather than wrapped round to
  // 0.
  for (const char* name : {"v.json", "v-1.json", "version1.json", "v1.txt", "v4294967296.json", "v+.json"}) {
    write_file(folder / name, "{}");
  }
  EXPECT_EQ(latest_artifact_version(dir.path(), "a").value(), std::nullopt);
  // A plus sign before the digits is accepted, so this name counts as version 3.
  write_file(folder / "v+3.json", "{}");
  EXPECT_EQ(latest_artifact_version(dir.path(), "a").value(), 3u);
  fs::remove(folder / "v+3.json");
  // Leading zeros are accepted, and a directory with a version's name counts as well: only names
  // are looked at, not what stands behind them.
  fs::create_directories(folder / "v003.json");
  EXPECT_EQ(latest_artifact_version(dir.path(), "a").value(), 3u);
  // The largest 32-bit number is still a valid version.
  write_file(folder / "v4294967295.json", "{}");
  EXPECT_EQ(latest_artifact_version(dir.path(), "a").value(), 4294967295u);
}

TEST(ArtifactStoreTest, ListingReportsLatestAndUnreadable) {
  TempDir dir;
  // The folder does not exist yet: listing must create it and report it as empty instead of
  // failing.
  auto root = dir.path() / "root";
  auto empty = list_artifacts(root);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_TRUE(empty->artifacts.empty() && empty->unreadable.empty());

  auto good = create_artifact(root, transcript_request()).value();
  auto next = good;
  next.version = 2;
  // Later versions name the artifact's own id as their parent.
  next.parent_id = good.id;
  ASSERT_TRUE(write_artifact_version(root, next));

  // Versions 1, 2 and 5, the fifth corrupt: listed as unreadable with version 2's meeting.
  fs::create_directories(root / "b");
  write_file(root / "b" / "v1.json", record_text("old", "fileDiff"));
  write_file(root / "b" / "v2.json", record_text("m2", "todoList"));
  write_file(root / "b" / "v5.json", "not json");
  // Every version corrupt.
  fs::create_directories(root / "c");
  // Valid JSON, but not a record, so it counts as corrupt as well.
  write_file(root / "c" / "v1.json", "[]");
  // No version file, and a plain file in the root: both left out.
  fs::create_directories(root / "d");
  write_file(root / "plain.json", "{}");

  auto listing = list_artifacts(root);
  ASSERT_TRUE(listing) << listing.error().display();
  // Only the newest version of the good artifact is listed, so its two versions give one entry.
  // "b" is not listed with its older version 2 in place of the corrupt version 5.
  ASSERT_EQ(listing->artifacts.size(), 1u);
  EXPECT_EQ(listing->artifacts[0], next);
  // Sorted here so that the checks do not depend on the order in which folders are visited.
  std::sort(listing->unreadable.begin(), listing->unreadable.end(),
            [](const auto& a, const auto& b) { return a.artifact_id < b.artifact_id; });
  ASSERT_EQ(listing->unreadable.size(), 2u);
  // The records inside this folder say "a", so the reported id is taken from the folder's name.
  EXPECT_EQ(listing->unreadable[0].artifact_id, "b");
  EXPECT_EQ(listing->unreadable[0].workspace_id, "m2");
  EXPECT_EQ(listing->unreadable[0].type, ArtifactType::TodoList);
  EXPECT_EQ(listing->unreadable[1].artifact_id, "c");
  // With no readable version there is nothing to take a meeting or type from, so both stay empty.
  EXPECT_EQ(listing->unreadable[1].workspace_id, std::nullopt);
  EXPECT_EQ(listing->unreadable[1].type, std::nullopt);
}

TEST(ArtifactStoreTest, AnExistingVersionIsNeverReplaced) {
  TempDir dir;
  auto artifact = create_artifact(dir.path(), transcript_request()).value();
  auto path = artifact_version_path(dir.path(), artifact.id, 1);
  // Kept to prove that the refused write below did not touch the stored bytes.
  const auto before = read_file(path);
  auto again = artifact;
  again.payload = "other";
  auto written = write_artifact_version(dir.path(), again);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().display(), "AlreadyExists(\"" + path.string() + "\")");
  EXPECT_EQ(read_file(path), before);

  // Writers racing for one new version: exactly one wins, the file holds its whole record.
  constexpr int kWriters = 8;
  std::vector<std::thread> writers;
  std::atomic<int> won{0};
  for (int i = 0; i < kWriters; ++i) {
    // The index is captured by value because the loop changes it while threads are running.
    // Everything else is shared: the artifact is only copied from, and the counter is atomic.
    writers.emplace_back([&, i] {
      auto version = artifact;
      version.version = 2;
      // A large payload, with a different letter for each writer, makes the write long enough for
      // the writers to overlap.
      version.payload = std::string(100000, static_cast<char>('a' + i));
      if (write_artifact_version(dir.path(), version)) ++won;
    });
  }
  // All writers must be finished before the count and the folder are read.
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(won.load(), 1);
  auto stored = read_artifact_version(dir.path(), artifact.id, 2);
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_EQ(stored->payload.get<std::string>().size(), 100000u);
  // One entry for version 1 and one for version 2: the seven losing writers may not leave files of
  // their own behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / artifact.id), fs::directory_iterator()), 2);
}

TEST(ArtifactStoreTest, SupersedeWritesTheVersionAfterTheHighest) {
  TempDir dir;
  auto request = transcript_request();
  request.inputs.push_back({"artifact-1-0", 2, "source_transcript"});
  auto first = create_artifact(dir.path(), request).value();
  auto with_outputs = first;
  // Version 2 is left out on purpose of the check: the next number must be the highest plus one,
  // here 4, and neither a count of files nor the first gap.
  with_outputs.version = 3;
  with_outputs.outputs.push_back({"artifact-9-9", 1, "derived"});
  ASSERT_TRUE(write_artifact_version(dir.path(), with_outputs));

  SupersedeArtifactRequest next{.id = first.id, .payload = core::Json::object({{"fullText", "new"}}),
                                .created_by = ArtifactCreator::Agent, .inputs = std::nullopt,
                                .metadata = core::Json::object({{"source", "test"}})};
  auto written = supersede_artifact(dir.path(), next);
  ASSERT_TRUE(written) << written.error().display();
  // What the request does not give is carried over from version 3, the newest: its inputs and also
  // its outputs, which version 1 lacks. The payload, the metadata and the creator come from the
  // request.
  auto expected = with_outputs;
  expected.version = 4;
  expected.parent_id = first.id;
  expected.created_by = ArtifactCreator::Agent;
  expected.created_at = written->created_at;
  expected.payload = next.payload;
  expected.metadata = next.metadata;
  EXPECT_EQ(*written, expected);
  EXPECT_EQ(read_artifact_version(dir.path(), first.id, 4).value(), expected);
  EXPECT_EQ(get_artifact(dir.path(), first.id).value(), expected);
  // Without a number the newest version is returned; with one, that version, unchanged by later
  // writes.
  EXPECT_EQ(get_artifact(dir.path(), first.id, 1).value(), first);

  // An empty list is a value of its own and clears the inputs, whereas nullopt above kept the
  // previous ones.
  next.inputs = std::vector<ArtifactRef>{};
  EXPECT_TRUE(supersede_artifact(dir.path(), next).value().inputs.empty());
  next.id = "absent";
  EXPECT_EQ(supersede_artifact(dir.path(), next).error().display(), "NotFound(\"absent\")");
}

TEST(ArtifactStoreTest, FilesFollowTheUmask) {
  TempDir dir;
  // The umask belongs to the whole process, so it is put back right after the creation and before
  // the first assertion, which could leave the test early.
  const mode_t previous = ::umask(027);
  auto artifact = create_artifact(dir.path() / "root", transcript_request());
  ::umask(previous);
  ASSERT_TRUE(artifact);
  struct stat status{};
  ASSERT_EQ(::stat(artifact_version_path(dir.path() / "root", artifact->id, 1).c_str(), &status), 0);
  // Files ask for 0666, and a umask of 027 takes away group write and all rights of others: 0666 &
  // ~027 is 0640.
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  ASSERT_EQ(::stat((dir.path() / "root" / artifact->id).c_str(), &status), 0);
  // Folders ask for 0777, which leaves 0750 under the same umask.
  EXPECT_EQ(status.st_mode & 0777, 0750u);
}

}  // namespace
}  // namespace quorvil::artifacts
