/*
 * Checks how DiagnosticsWriter turns append calls into lines of a diagnostics.jsonl file in the
 * given folder, and how that file rotates into numbered archives. The tests append through a
 * writer whose mode comes from one of two plain functions, then read the files back as raw text
 * where bytes matter and as parsed JSON where values do. One run id and one sequence counter span
 * the writer's folders, so the numbers on disk also reveal dropped and failed appends. Files of
 * exact size are laid down beforehand to reach the rotation limits, and file system seams make a
 * rename or a write fail.
 */
#include "diagnostics/diagnostics_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/clock.h"
#include "storage/file_system_seam.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quorvil::diagnostics {
namespace {

namespace fs = std::filesystem;
using core::Json;

// The writer asks a function like this for its mode. True brings the 16 MiB file limit, false the
// 256 KiB one, and false also drops the speech_dispatch event used below.
bool writer_test_full() { return true; }
bool writer_test_reduced() { return false; }

// Has the same 36 characters as a run id made by the writer, so lines built with it have the
// length of real ones.
constexpr std::string_view kSomeRunId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// getline strips the newline, so an element is one byte shorter than its line on disk, and a
// missing final newline goes unnoticed here. Tests that care about that byte read the whole file
// or add 1.
std::vector<std::string> raw_lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream text(testing::read_file(file));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// A line that is not JSON makes parse throw and so fails the test. Files made by file_of_size must
// therefore be checked by size and not through this helper.
std::vector<nlohmann::json> json_lines_of(const fs::path& file) {
  std::vector<nlohmann::json> lines;
  for (const auto& line : raw_lines_of(file)) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

fs::path current_file(const fs::path& folder) { return folder / "diagnostics.jsonl"; }
fs::path archive_file(const fs::path& folder, int number) {
  return folder / ("diagnostics." + std::to_string(number) + ".jsonl");
}

// A file of `size` bytes that are not JSON (only its size matters to the writer).
void file_of_size(const fs::path& path, std::uint64_t size) {
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << "old"; }
  // resize_file needs an existing file, which is why a few bytes are written first. The stream
  // does not create folders, so the parent folder must exist as well.
  fs::resize_file(path, size);
}

// The length of the first line a fresh writer builds for `event` with `details` as filtered.
std::size_t first_line_length(std::string_view event, const Json& details) {
  // The result counts the trailing newline. It equals the real length because the details are the
  // same, sequence 0 takes one digit as in a fresh writer, and a current time in milliseconds has
  // 13 digits whenever it is taken.
  return diagnostics_line({kSomeRunId, 0, core::unix_millis(core::now_utc()), event}, details).size();
}

// The counter belongs to the writer and not to a folder: folder a receives 0 and 2, and folder b
// receives 1.
TEST(DiagnosticsLogTest, LinesShareTheRunIdAndOneCounterAcrossFolders) {
  testing::TempDir dir;
  DiagnosticsWriter writer(&writer_test_reduced);
  const auto before = core::unix_millis(core::now_utc());
  writer.append(dir / "a", "review_completed", Json{{"count", 1}});
  writer.append(dir / "b", "speech_dispatch", Json{{"count", 9}});  // dropped: uses no number
  writer.append(dir / "b", "review_completed", Json{{"count", 2}});
  writer.append(dir / "a", "review_completed", Json{{"count", 3}});
  const auto after = core::unix_millis(core::now_utc());

  auto a = json_lines_of(current_file(dir / "a"));
  auto b = json_lines_of(current_file(dir / "b"));
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0]["sequence"], 0);
  // Had the dropped speech_dispatch event used a number, this line would carry 2. Filtering thus
  // leaves no gap, unlike a failed write.
  EXPECT_EQ(b[0]["sequence"], 1);
  EXPECT_EQ(a[1]["sequence"], 2);
  const std::string run_id = a[0]["runId"];
  ASSERT_EQ(run_id.size(), 36u);
  // Index 14 is the version digit in the text form of a UUID, so a 4 there means a random one.
  EXPECT_EQ(run_id[14], '4');
  EXPECT_EQ(run_id, b[0]["runId"].get<std::string>());
  EXPECT_EQ(run_id, a[1]["runId"].get<std::string>());
  for (const auto& line : {a[0], a[1], b[0]}) {
    EXPECT_EQ(line["version"], 2);
    EXPECT_EQ(line["event"], "review_completed");
    EXPECT_GE(line["recordedAtMs"].get<std::int64_t>(), before);
    EXPECT_LE(line["recordedAtMs"].get<std::int64_t>(), after);
  }
  auto raw = raw_lines_of(current_file(dir / "a"));
  // The text is compared and not the parsed value, because parsing would hide key order and
  // spacing. The time is left out of both comparisons, as it changes from run to run.
  EXPECT_TRUE(raw[0].starts_with(R"({"details":{"count":1},"event":"review_completed","recordedAtMs":)")) << raw[0];
  EXPECT_TRUE(raw[0].ends_with(R"(,"runId":")" + run_id + R"(","sequence":0,"version":2})")) << raw[0];
  EXPECT_TRUE(testing::read_file(current_file(dir / "a")).ends_with("}\n"));
}

TEST(DiagnosticsLogTest, KeysAreWrittenInByteOrderAtEveryDepth) {
  testing::TempDir dir;
  DiagnosticsWriter writer(&writer_test_full);
  // Keys go in as b, a, _ and must come out as _, a, b: the underscore is byte 0x5F and a is 0x61.
  // Inside the array, Z (0x5A) must likewise precede z (0x7A). The accented letter must stay plain
  // UTF-8 and not become an escape.
  Json details = Json::object();
  details["b"] = 1;
  details["a"] = Json{{"d", Json::array({Json{{"z", 1}, {"Z", 2}}})}, {"c", "é"}};
  details["_"] = 0.5;
  writer.append(dir.path(), "custom_event", details);
  auto raw = raw_lines_of(current_file(dir.path()));
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_TRUE(raw[0].starts_with(R"({"details":{"_":0.5,"a":{"c":"é","d":[{"Z":2,"z":1}]},"b":1},"event":"custom_event",)"))
      << raw[0];
}

TEST(DiagnosticsLogTest, LinesLongerThan128KiBKeepOnlyTheOmissionNote) {
  const DiagnosticsEnvelope envelope{kSomeRunId, 7, 1765000000000, "capture"};
  // An empty string as details leaves just its two quotes in the line, and the subtracted 1 is the
  // newline. The frame is thus everything except the string's content, and one more x adds exactly
  // one byte.
  const std::size_t frame = diagnostics_line(envelope, "").size() - 1;
  const std::size_t fitting = kMaxDiagnosticsLineBytes - frame;

  auto whole = diagnostics_line(envelope, std::string(fitting, 'x'));
  // The limit is 131072 bytes without the newline, so the longest line kept whole is 131073 bytes
  // with it.
  EXPECT_EQ(whole.size(), 131073u);
  EXPECT_EQ(nlohmann::json::parse(whole)["details"], std::string(fitting, 'x'));

  // One x more makes 131073 bytes before the newline, and that is the number the note reports as
  // originalBytes. The envelope around the note stays as it was.
  auto replaced = nlohmann::json::parse(diagnostics_line(envelope, std::string(fitting + 1, 'x')));
  EXPECT_EQ(replaced, (nlohmann::json{{"details",
                                       {{"diagnosticPayloadOmitted", true},
                                        {"originalBytes", 131073},
                                        {"reason", "128 KiB event limit"}}},
                                      {"event", "capture"},
                                      {"recordedAtMs", 1765000000000},
                                      {"runId", kSomeRunId},
                                      {"sequence", 7},
                                      {"version", 2}}));

  // Through the writer: strings below the length cap, together over the line limit.
  testing::TempDir dir;
  DiagnosticsWriter writer(&writer_test_full);
  // Each string of 15000 is under the cap of 16000 characters, so none is shortened, yet ten of
  // them make 150000 bytes and pass the 131072 of a line. Quotes and commas push originalBytes
  // above 150000.
  writer.append(dir.path(), "capture", Json(std::vector<std::string>(10, std::string(15000, 'y'))));
  auto lines = json_lines_of(current_file(dir.path()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["details"]["diagnosticPayloadOmitted"], true);
  EXPECT_GT(lines[0]["details"]["originalBytes"].get<std::size_t>(), 150000u);
}

TEST(DiagnosticsLogTest, AFileRotatesOnlyWhenTheLineWouldPassTheLimit) {
  const Json details{{"count", 1}};
  const std::size_t line = first_line_length("review_completed", details);
  for (std::uint64_t extra : {0u, 1u}) {
    SCOPED_TRACE(extra);
    testing::TempDir dir;
    // With extra 0 the new line fills the file to exactly 262144 bytes, which is still allowed.
    // With extra 1 it would reach 262145, so the file has to be rotated before the line is
    // written.
    const std::uint64_t existing = kNormalDiagnosticsFileLimit - line + extra;
    file_of_size(current_file(dir.path()), existing);
    DiagnosticsWriter writer(&writer_test_reduced);
    writer.append(dir.path(), "review_completed", details);

    if (extra == 0) {
      EXPECT_EQ(fs::file_size(current_file(dir.path())), kNormalDiagnosticsFileLimit);
      EXPECT_FALSE(fs::exists(archive_file(dir.path(), 1)));
      continue;
    }
    // The old file moves as a whole: its size is unchanged, so neither the marker nor the new line
    // was added to it.
    EXPECT_EQ(fs::file_size(archive_file(dir.path(), 1)), existing);
    auto raw = raw_lines_of(current_file(dir.path()));
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_TRUE(raw[0].starts_with(
        R"({"details":{"archiveCount":3,"maxFileBytes":262144,"oldestHistoryMayBeDiscarded":true},"event":"log_rotated","recordedAtMs":)"))
        << raw[0];
    auto marker = nlohmann::json::parse(raw[0]);
    // The rotation marker has no run id and takes no sequence number. That is why the first real
    // line after it is still 0, and why readers must not expect a sequence on every line.
    EXPECT_EQ(marker.size(), 4u);
    EXPECT_FALSE(marker.contains("runId"));
    EXPECT_FALSE(marker.contains("sequence"));
    EXPECT_EQ(nlohmann::json::parse(raw[1])["sequence"], 0);
    EXPECT_EQ(raw[1].size() + 1, line);
  }
}

TEST(DiagnosticsLogTest, RotationDiscardsTheOldestArchive) {
  testing::TempDir dir;
  // A file already at its limit has no room for a line of any length, so the next append must
  // rotate.
  file_of_size(current_file(dir.path()), kNormalDiagnosticsFileLimit);
  testing::write_file(archive_file(dir.path(), 1), "one\n");
  testing::write_file(archive_file(dir.path(), 2), "two\n");
  testing::write_file(archive_file(dir.path(), 3), "three\n");
  DiagnosticsWriter writer(&writer_test_reduced);
  writer.append(dir.path(), "review_completed", Json{{"count", 1}});

  // Every file moves up one number: two goes to 3, one to 2 and the full current file to 1, while
  // the former content of archive 3 is lost. No fourth archive may appear.
  EXPECT_EQ(testing::read_file(archive_file(dir.path(), 3)), "two\n");
  EXPECT_EQ(testing::read_file(archive_file(dir.path(), 2)), "one\n");
  EXPECT_EQ(fs::file_size(archive_file(dir.path(), 1)), kNormalDiagnosticsFileLimit);
  auto lines = json_lines_of(current_file(dir.path()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["event"], "log_rotated");
  EXPECT_EQ(lines[1]["event"], "review_completed");
  EXPECT_FALSE(fs::exists(archive_file(dir.path(), 4)));
}

TEST(DiagnosticsLogTest, FullDiagnosticsKeepFilesUpTo16MiB) {
  testing::TempDir dir;
  file_of_size(current_file(dir.path()), kNormalDiagnosticsFileLimit);
  DiagnosticsWriter writer(&writer_test_full);
  writer.append(dir.path(), "review_completed", Json{{"count", 1}});
  EXPECT_FALSE(fs::exists(archive_file(dir.path(), 1)));

  // The file grows behind the back of the living writer. The rotation that follows shows that the
  // decision rests on the size on disk at that moment and not on a count the writer keeps of its
  // own bytes.
  file_of_size(current_file(dir.path()), kFullDiagnosticsFileLimit);
  writer.append(dir.path(), "review_completed", Json{{"count", 2}});
  EXPECT_EQ(fs::file_size(archive_file(dir.path(), 1)), kFullDiagnosticsFileLimit);
  auto lines = json_lines_of(current_file(dir.path()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["details"]["maxFileBytes"], 16777216);
}

TEST(DiagnosticsLogTest, PayloadsAreSanitizedInBothModes) {
  const std::string kept_length(16000, 'a');
  // A u8 literal is made of char8_t in C++20 and cannot be assigned to std::string, so its bytes
  // are copied over. The letter takes two bytes, which lets the cases tell a limit in characters
  // from one in bytes: 16000 letters, or 32000 bytes, are kept.
  const std::u8string accents_u8(u8"é");
  std::string accents;
  for (int i = 0; i < 16001; ++i) accents.append(accents_u8.begin(), accents_u8.end());
  std::string accents_kept;
  for (int i = 0; i < 16000; ++i) accents_kept.append(accents_u8.begin(), accents_u8.end());

  struct Case {
    Json value;
    Json sanitized;
  };
  // A key matches regardless of case, hyphens and underscores, but as a whole: apiKey matches,
  // while tokens and keyword do not. A matching key loses its value whatever the type, even null
  // or an object. A string holding an image data URL is replaced entirely, including the words
  // around it. Bearer counts just at the very start, with that capital and followed by a space. A
  // string of 16001 characters keeps 16000 and gains the suffix, so the result is longer than the
  // cap.
  const Case cases[] = {
      {Json{{"API_KEY", "k"}}, Json{{"API_KEY", "[redacted]"}}},
      {Json{{"Api-Key", "k"}}, Json{{"Api-Key", "[redacted]"}}},
      {Json{{"apiKey", 5}}, Json{{"apiKey", "[redacted]"}}},
      {Json{{"image_url", "https://x"}}, Json{{"image_url", "[redacted]"}}},
      {Json{{"Authorization", Json{{"scheme", "Basic"}}}}, Json{{"Authorization", "[redacted]"}}},
      {Json{{"ACCESS-TOKEN", Json::array({1})}}, Json{{"ACCESS-TOKEN", "[redacted]"}}},
      {Json{{"pass_word", nullptr}}, Json{{"pass_word", "[redacted]"}}},
      {Json{{"tokens", "t"}, {"keyword", "k"}}, Json{{"tokens", "t"}, {"keyword", "k"}}},
      {"the frame data:image/png;base64,AAAA", "[redacted]"},
      {"Bearer abc", "[redacted]"},
      {"bearer abc", "bearer abc"},
      {"Bearer", "Bearer"},
      {" Bearer abc", " Bearer abc"},
      {kept_length, kept_length},
      {kept_length + "a", kept_length + " [truncated]"},
      {accents, accents_kept + " [truncated]"},
      {Json::array({nullptr, true, 1.25, -3}), Json::array({nullptr, true, 1.25, -3})},
  };
  for (const auto& c : cases) {
    // Objects in nlohmann::json are sorted maps, so converting both sides makes key order
    // irrelevant. The dump is cut to 80 bytes to keep the long strings out of failure messages.
    EXPECT_EQ(nlohmann::json(truncate_diagnostic_value(c.value, 0)), nlohmann::json(c.sanitized))
        << c.value.dump().substr(0, 80);
  }

  testing::TempDir dir;
  DiagnosticsWriter full(&writer_test_full);
  // Full mode keeps the spoken text but does not switch redaction off: the headers object is still
  // replaced as a whole.
  full.append(dir.path(), "speech_dispatch", Json{{"text", "hello"}, {"headers", Json{{"x", 1}}}});
  auto lines = json_lines_of(current_file(dir.path()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["details"], (nlohmann::json{{"headers", "[redacted]"}, {"text", "hello"}}));
}

TEST(DiagnosticsLogTest, ValuesBelowDepthTenBecomeTheDepthNote) {
  auto nested = [](Json inner, int levels) {
    // Json::array adds a level even around a single array, where a plain braced list could be
    // taken as a copy. After n rounds the inner value sits at depth n.
    for (int i = 0; i < levels; ++i) inner = Json::array({std::move(inner)});
    return inner;
  };
  // Depth 10 is the last one kept. An x inside 11 arrays is replaced, and an array at depth 10
  // survives while its element, at depth 11, does not.
  EXPECT_EQ(truncate_diagnostic_value(nested("x", 10), 0), nested("x", 10));
  EXPECT_EQ(truncate_diagnostic_value(nested("x", 11), 0), nested("[depth limit]", 11));
  EXPECT_EQ(truncate_diagnostic_value(nested(Json::array({1}), 10), 0), nested(Json::array({"[depth limit]"}), 10));

  // These members sit at depth 11. The key check comes before the depth check, so token reads as
  // redacted and not as too deep, and even an empty object becomes the note.
  Json deepest{{"token", "t"}, {"other", 1}, {"inner", Json::object()}};
  auto sanitized = truncate_diagnostic_value(nested(deepest, 10), 0);
  EXPECT_EQ(nlohmann::json(sanitized),
            nlohmann::json(nested(Json{{"token", "[redacted]"}, {"other", "[depth limit]"}, {"inner", "[depth limit]"}}, 10)));
  EXPECT_EQ(truncate_diagnostic_value("x", 11), "[depth limit]");
}

TEST(DiagnosticsLogTest, TheFirstAppendCreatesTheFolder) {
  testing::TempDir dir;
  DiagnosticsWriter writer(&writer_test_reduced);
  writer.append(dir / "meeting/data/processing-timing", "review_completed", Json{{"count", 1}});
  EXPECT_EQ(json_lines_of(current_file(dir / "meeting/data/processing-timing")).size(), 1u);
}

TEST(DiagnosticsLogTest, FailedWritesAreLoggedAndLeaveGapsInTheSequence) {
  testing::TempDir dir;
  testing::LogCapture log;
  DiagnosticsWriter writer(&writer_test_reduced);
  // A regular file in the place of the parent makes creating the folder fail. The append must
  // return normally with one warning, having used up sequence 0.
  testing::write_file(dir / "blocked", "a file where a folder should be");
  writer.append(dir / "blocked" / "data", "review_completed", Json{{"count", 1}});
  EXPECT_EQ(log.count(kDiagnosticsWriteWarning), 1u);

  // The oldest archive cannot be deleted: nothing moves and the line is lost.
  fs::create_directories(archive_file(dir / "stuck", 3) / "inside");
  file_of_size(current_file(dir / "stuck"), kNormalDiagnosticsFileLimit);
  testing::write_file(archive_file(dir / "stuck", 1), "one\n");
  writer.append(dir / "stuck", "review_completed", Json{{"count", 2}});
  EXPECT_EQ(log.count(kDiagnosticsWriteWarning), 2u);
  EXPECT_EQ(fs::file_size(current_file(dir / "stuck")), kNormalDiagnosticsFileLimit);
  EXPECT_EQ(testing::read_file(archive_file(dir / "stuck", 1)), "one\n");
  EXPECT_FALSE(fs::exists(archive_file(dir / "stuck", 2)));

  writer.append(dir / "fine", "review_completed", Json{{"count", 3}});
  auto lines = json_lines_of(current_file(dir / "fine"));
  ASSERT_EQ(lines.size(), 1u);
  // The two failed appends took 0 and 1, so a reader can see from the gap that lines were lost.
  EXPECT_EQ(lines[0]["sequence"], 2);
  EXPECT_EQ(log.count(kDiagnosticsWriteWarning), 2u);
}

// Refuses just the move of archive 1 to 2 and passes other renames on, so a rotation stops after
// it has begun and before the current file is touched.
class RefusedArchiveRename : public storage::FileSystemSeam {
 public:
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    if (from.filename() == "diagnostics.1.jsonl") return std::make_error_code(std::errc::permission_denied);
    return FileSystemSeam::rename(from, to);
  }
};

TEST(DiagnosticsLogTest, ARotationRefusedHalfWayIsDoneAgainByTheNextAppend) {
  testing::TempDir dir;
  testing::LogCapture log;
  file_of_size(current_file(dir.path()), kNormalDiagnosticsFileLimit);
  testing::write_file(archive_file(dir.path(), 1), "one\n");
  DiagnosticsWriter writer(&writer_test_reduced);
  {
    // The seam object is declared before its scope guard and so outlives it. Once the block ends,
    // the next append renames for real.
    RefusedArchiveRename refusing;
    storage::ScopedFileSystemSeam scoped(refusing);
    writer.append(dir.path(), "review_completed", Json{{"count", 1}});
  }
  EXPECT_EQ(log.count(kDiagnosticsWriteWarning), 1u);
  EXPECT_EQ(fs::file_size(current_file(dir.path())), kNormalDiagnosticsFileLimit);
  EXPECT_EQ(testing::read_file(archive_file(dir.path(), 1)), "one\n");

  // Archives move from the oldest to the newest, so the refused step left every file under its old
  // name with nothing overwritten. The file is still full, and this append simply starts the
  // rotation again.
  writer.append(dir.path(), "review_completed", Json{{"count", 2}});
  EXPECT_EQ(testing::read_file(archive_file(dir.path(), 2)), "one\n");
  EXPECT_EQ(fs::file_size(archive_file(dir.path(), 1)), kNormalDiagnosticsFileLimit);
  auto lines = json_lines_of(current_file(dir.path()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["details"]["count"], 2);
  EXPECT_EQ(lines[1]["sequence"], 1);
}

// Throws where the seam would normally return an error code. An error code costs one line, as in
// the tests above, while an exception ends the writer.
class ThrowingWrite : public storage::FileSystemSeam {
 public:
  std::error_code write(int, std::string_view) override { throw std::runtime_error("write ended abnormally"); }
};

TEST(DiagnosticsLogTest, AnAppendEndingAbnormallyStopsTheWriterForGood) {
  testing::TempDir dir;
  testing::LogCapture log;
  DiagnosticsWriter writer(&writer_test_reduced);
  {
    ThrowingWrite throwing;
    storage::ScopedFileSystemSeam scoped(throwing);
    writer.append(dir.path(), "review_completed", Json{{"count", 1}});
  }
  EXPECT_EQ(log.count(kDiagnosticsWriteWarning), 1u);
  // After the exception, later appends do nothing at all, in other folders too: no folder is
  // created and no second warning is logged.
  writer.append(dir.path(), "review_completed", Json{{"count", 2}});
  writer.append(dir / "other", "review_completed", Json{{"count", 3}});
  EXPECT_EQ(testing::read_file(current_file(dir.path())), "");
  EXPECT_FALSE(fs::exists(dir / "other"));
  EXPECT_EQ(log.count(kDiagnosticsWriteWarning), 1u);
}

TEST(DiagnosticsLogTest, ConcurrentAppendsWriteWholeLinesInSequenceOrder) {
  testing::TempDir dir;
  DiagnosticsWriter writer(&writer_test_reduced);
  constexpr int kThreads = 8;
  // The numbers must force a rotation without losing a line. 8 times 250 gives 2000 lines of at
  // least 152 bytes, so over 300000 in total: more than one file of 262144 holds, but far less
  // than the current file and three archives together.
  constexpr int kLinesEach = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The loop variable t is captured by value because it changes while the threads run. The
    // writer is shared by reference and is what is being tried here.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLinesEach; ++i) {
        writer.append(dir.path(), "review_completed", Json{{"count", t * 1000000 + i}});
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<std::uint64_t> sequences;
  int rotations = 0;
  // Goes from the oldest archive to the current file, with 0 standing for the latter, so the lines
  // come in the order they were written.
  for (int number : {3, 2, 1, 0}) {
    auto file = number == 0 ? current_file(dir.path()) : archive_file(dir.path(), number);
    if (!fs::exists(file)) continue;
    EXPECT_LE(fs::file_size(file), kNormalDiagnosticsFileLimit);
    for (const auto& line : json_lines_of(file)) {
      if (line["event"] == "log_rotated") {
        ++rotations;
        continue;
      }
      sequences.push_back(line["sequence"].get<std::uint64_t>());
    }
  }
  EXPECT_GE(rotations, 1);
  ASSERT_EQ(sequences.size(), static_cast<std::size_t>(kThreads * kLinesEach));
  // Position and number must agree across the files. This fails if a thread could take a number
  // and then be overtaken by another before writing its line.
  for (std::size_t i = 0; i < sequences.size(); ++i) ASSERT_EQ(sequences[i], i);
}

}  // namespace
}  // namespace quorvil::diagnostics
