// The whole-monitor case's checkpoint: its compact bytes, the proof and checkpoint readers, the
// approved raster ledger, the single-use file and the cancel request beside it.
#include "selfcheck/whole_monitor/whole_monitor_checkpoint.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

// Sixty-four equal characters, the length the ledger demands. With a letter from a to f or a
// decimal digit it is an acceptable entry; other letters serve the refusal cases.
std::string digest(char c) { return std::string(64, c); }

// Each digest repeats a different digit, so two fields swapped by the writer or the reader would
// show up in the comparison.
sealed_case::Proof proof() {
  return sealed_case::Proof{"meeting-1", 1920, 1080, digest('1'), digest('2'), digest('3'), digest('4'),
                            digest('5'), "line-7",   "shot-1.png"};
}

// A checkpoint that can be written as it stands. The capture source is left unset, and the account
// is negative to show that its sign survives.
WholeMonitorCheckpoint checkpoint() {
  WholeMonitorCheckpoint c;
  c.pid = 4242;
  c.account = -7;
  // Out of order on purpose: the writer sorts the ledger, and the tests below depend on seeing
  // that happen.
  c.approved_rasters = {digest('b'), digest('a')};
  c.proof = proof();
  return c;
}

// The exact bytes of the proof above, with its keys in the order they are written. The writer test
// expects them and the reader cases build their input from them, so a change to the proof's fields
// has to be made here as well.
const std::string kProofBytes = R"({"session":"meeting-1","width":1920,"height":1080,"transcript":")" + digest('1') +
                                R"(","summary":")" + digest('2') + R"(","wav":")" + digest('3') +
                                R"(","references":")" + digest('4') + R"(","image":")" + digest('5') +
                                R"(","imageTranscriptId":"line-7","imageFile":"shot-1.png"})";

// The bytes are fixed down to key order and the absence of white space. An unset capture source
// leaves its key out altogether instead of writing null.
TEST(WholeMonitorCheckpoint, WritesTheCompactBytesInDeclaredOrder) {
  // The fixture lists b before a; the written ledger has a first.
  const std::string rasters = R"([")" + digest('a') + R"(",")" + digest('b') + R"("])";
  const std::string tail = R"("approved_rasters":)" + rasters + R"(,"proof":)" + kProofBytes + "}";
  EXPECT_EQ(*write_whole_monitor_checkpoint(checkpoint()), R"({"version":4,"pid":4242,"account":-7,)" + tail);
  auto system = checkpoint();
  system.capture_source = CheckCaptureSource::System;
  EXPECT_EQ(*write_whole_monitor_checkpoint(system),
            R"({"version":4,"pid":4242,"account":-7,"capture_source":"system",)" + tail);
  auto mix = checkpoint();
  mix.capture_source = CheckCaptureSource::Mix;
  EXPECT_NE(write_whole_monitor_checkpoint(mix)->find(R"("capture_source":"mix",)"), std::string::npos);
}

// Both lists come out as a, b, c. The order in which rasters were approved therefore has no
// influence on the file.
TEST(WholeMonitorCheckpoint, TheSameLedgerInAnyOrderGivesTheSameBytes) {
  auto first = checkpoint();
  first.approved_rasters = {digest('c'), digest('a'), digest('b')};
  auto second = checkpoint();
  second.approved_rasters = {digest('b'), digest('c'), digest('a')};
  EXPECT_EQ(*write_whole_monitor_checkpoint(first), *write_whole_monitor_checkpoint(second));
}

TEST(WholeMonitorCheckpoint, ReadsBackWhatItWrote) {
  // Covers the key left out and the key present, because the two are written differently.
  for (auto source : {std::optional<CheckCaptureSource>{}, std::optional(CheckCaptureSource::System)}) {
    auto written = checkpoint();
    written.capture_source = source;
    auto parsed = parse_whole_monitor_checkpoint(*write_whole_monitor_checkpoint(written));
    ASSERT_TRUE(parsed) << parsed.error().message;
    // The reader returns the ledger in its written, sorted order, so the original has to be sorted
    // before the two can be equal.
    std::ranges::sort(written.approved_rasters);
    EXPECT_EQ(*parsed, written);
    EXPECT_EQ(parsed->account, -7);
  }
}

// The byte 0xff occurs nowhere in valid UTF-8. The writer refuses such text instead of replacing
// or escaping it, so no altered session name reaches the file.
TEST(WholeMonitorCheckpoint, TextThatIsNotUtf8IsAnInvalidCheckpoint) {
  auto c = checkpoint();
  c.proof.session = "\xff";
  EXPECT_EQ(write_whole_monitor_checkpoint(c).error().message, "whole_monitor_checkpoint_invalid");
}

// The reader takes objects by key and arrays by position, and is strict about both: unknown,
// repeated and missing keys are refused, as are arrays with an entry too many or too few.
TEST(WholeMonitorCheckpoint, ReaderCases) {
  const std::string head = R"({"version":4,"pid":1,"account":2,)";
  const std::string rasters = R"("approved_rasters":[")" + digest('a') + R"("],)";
  // The ten proof values in declared order. The digests are single letters here and the text is
  // still accepted, so this reader does not check their form.
  const std::string array_proof = R"(["meeting-1",1920,1080,"t","s","w","r","i","line-7","shot-1.png"])";
  struct Case {
    std::string name;
    std::string text;
    bool accepted;
  };
  // A null capture source is read like an absent one, and white space after the closing brace is
  // allowed where other text is not. The process id 4,294,967,296 is 2 to the power of 32, one
  // more than 32 bits hold. The eleventh key is added by cutting the proof's closing brace and
  // writing a new one after it.
  const Case cases[] = {
      {"object", head + rasters + R"("proof":)" + kProofBytes + "}", true},
      {"null source", head + R"("capture_source":null,)" + rasters + R"("proof":)" + kProofBytes + "}", true},
      {"proof as array", head + rasters + R"("proof":)" + array_proof + "}", true},
      {"checkpoint as array", R"([4,1,2,"system",[")" + digest('a') + R"("],)" + array_proof + "]", true},
      {"trailing space", head + rasters + R"("proof":)" + kProofBytes + "}\n ", true},
      {"extra key", head + rasters + R"("proof":)" + kProofBytes + R"(,"extra":1})", false},
      {"repeated key", head + R"("pid":1,)" + rasters + R"("proof":)" + kProofBytes + "}", false},
      {"missing proof", R"({"version":4,"pid":1,"account":2,"approved_rasters":[]})", false},
      {"trailing text", head + rasters + R"("proof":)" + kProofBytes + "}x", false},
      {"microphone source", head + R"("capture_source":"microphone",)" + rasters + R"("proof":)" + kProofBytes + "}",
       false},
      {"pid above 32 bits", R"({"version":4,"pid":4294967296,"account":2,)" + rasters + R"("proof":)" + kProofBytes +
                                "}",
       false},
      {"proof with an eleventh key", head + rasters + R"("proof":)" + kProofBytes.substr(0, kProofBytes.size() - 1) +
                                         R"(,"more":"x"}})",
       false},
      {"width as a string", head + rasters + R"("proof":{"session":"m","width":"1920","height":1,"transcript":"t",)" +
                                R"("summary":"s","wav":"w","references":"r","image":"i","imageTranscriptId":"l",)" +
                                R"("imageFile":"f"}})",
       false},
      {"proof array of eleven", head + rasters + R"("proof":["m",1,1,"t","s","w","r","i","l","f","x"]})", false},
      {"proof array of nine", head + rasters + R"("proof":["m",1,1,"t","s","w","r","i","l"]})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_whole_monitor_checkpoint(c.text).has_value(), c.accepted) << c.name;
  }
}

// A ledger holds 1 to 128 different entries, each of exactly 64 lowercase hexadecimal characters.
TEST(WholeMonitorCheckpoint, ApprovedRasterLedgerCases) {
  std::vector<std::string> most;
  // Dropping three of the 64 zeros and adding three hexadecimal digits keeps the length at 64 and
  // makes each entry different: the last one, for 127, ends in 07f.
  for (int i = 0; i < 128; ++i) most.push_back(digest('0').substr(3) + fmt::format("{:03x}", i));
  auto too_many = most;
  // The added entry differs from the other 128, so the list is refused for its length and not for
  // a repetition.
  too_many.push_back(digest('f'));
  struct Case {
    std::string name;
    std::vector<std::string> list;
    bool accepted;
  };
  const Case cases[] = {
      {"one", {digest('a')}, true},
      {"128", most, true},
      {"none", {}, false},
      {"129", too_many, false},
      {"repeated", {digest('a'), digest('a')}, false},
      {"uppercase", {digest('A')}, false},
      {"63 characters", {digest('a').substr(1)}, false},
      {"65 characters", {digest('a') + "a"}, false},
      {"not hexadecimal", {digest('g')}, false},
  };
  for (const auto& c : cases) {
    auto ledger = parse_approved_rasters(c.list);
    EXPECT_EQ(ledger.has_value(), c.accepted) << c.name;
    if (ledger) {
      // An accepted ledger keeps every entry it was given.
      EXPECT_EQ(ledger->size(), c.list.size()) << c.name;
    } else {
      EXPECT_EQ(ledger.error().message, "whole_monitor_ledger_invalid") << c.name;
    }
  }
}

// The checkpoint is for single use: storing creates the file, and a second store into the same
// directory is an error, not a replacement.
TEST(WholeMonitorCheckpoint, TheFileIsCreatedOnceAndReadBack) {
  testing::TempDir root;
  ASSERT_TRUE(store_whole_monitor_checkpoint(root.path(), checkpoint()));
  struct stat entry {};
  ASSERT_EQ(::stat((root / std::string(kWholeMonitorCheckpointFile)).c_str(), &entry), 0);
  // The mask keeps the permission bits and drops the file type. 0600 means that the owner alone
  // may read and write.
  EXPECT_EQ(entry.st_mode & 0777, 0600u);
  auto loaded = load_whole_monitor_checkpoint(root.path());
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->proof, proof());

  EXPECT_EQ(store_whole_monitor_checkpoint(root.path(), checkpoint()).error().message,
            "whole_monitor_checkpoint_fresh_required");
  // After the refused second store the file is still there and complete.
  EXPECT_EQ(testing::read_file(root / std::string(kWholeMonitorCheckpointFile)),
            *write_whole_monitor_checkpoint(checkpoint()));
}

// Two codes separate the stages: one for a file that is missing, too large or a link, the other
// for a file that could be read but does not hold a checkpoint.
TEST(WholeMonitorCheckpoint, LoadRefusesWhatItCannotTrust) {
  testing::TempDir root;
  const auto file = root / std::string(kWholeMonitorCheckpointFile);
  EXPECT_EQ(load_whole_monitor_checkpoint(root.path()).error().message, "whole_monitor_private_file_invalid");
  // One character after an otherwise valid checkpoint is enough, so the text has to end where the
  // object ends.
  testing::write_file(file, *write_whole_monitor_checkpoint(checkpoint()) + "x");
  EXPECT_EQ(load_whole_monitor_checkpoint(root.path()).error().message, "whole_monitor_checkpoint_invalid");
  // Blanks alone would also fail to parse. The private-file code shows that the size is judged
  // before the content.
  testing::write_file(file, std::string(kWholeMonitorCheckpointLimit + 1, ' '));
  EXPECT_EQ(load_whole_monitor_checkpoint(root.path()).error().message, "whole_monitor_private_file_invalid");
  // The name has to be free, because creating a link over an existing file fails.
  fs::remove(file);
  testing::write_file(root / "elsewhere.json", *write_whole_monitor_checkpoint(checkpoint()));
  // The link leads to a complete, valid checkpoint, so the refusal can only come from the link
  // itself.
  fs::create_symlink(root / "elsewhere.json", file);
  EXPECT_EQ(load_whole_monitor_checkpoint(root.path()).error().message, "whole_monitor_private_file_invalid");
}

// A missing file and an explicit false both let the work go on. Anything unreadable or malformed
// is an error, never taken as "not cancelled".
TEST(WholeMonitorCheckpoint, CancelRequestCases) {
  struct Case {
    std::string name;
    std::optional<std::string> content;  // none: no file
    std::string code;                    // empty: nothing happens
  };
  // The request is 15 bytes long, so 1,009 blanks bring it to exactly 1,024 bytes, which is still
  // read, and one more blank makes it too large. An empty file counts as an invalid file, not as
  // an absent one. With a repeated key neither value wins.
  const Case cases[] = {
      {"absent", std::nullopt, ""},
      {"false", R"({"cancel":false})", ""},
      {"false as array", "[false]", ""},
      {"true", R"({"cancel":true})", "whole_monitor_cancelled"},
      {"true with white space after", "{\"cancel\": true}\n", "whole_monitor_cancelled"},
      {"1,024 bytes", R"({"cancel":true})" + std::string(1024 - 15, ' '), "whole_monitor_cancelled"},
      {"1,025 bytes", R"({"cancel":true})" + std::string(1025 - 15, ' '), "whole_monitor_private_file_invalid"},
      {"empty", "", "whole_monitor_private_file_invalid"},
      {"extra key", R"({"cancel":true,"now":true})", "whole_monitor_cancel_invalid"},
      {"repeated key", R"({"cancel":false,"cancel":true})", "whole_monitor_cancel_invalid"},
      {"missing key", "{}", "whole_monitor_cancel_invalid"},
      {"wrong type", R"({"cancel":"true"})", "whole_monitor_cancel_invalid"},
      {"trailing text", R"({"cancel":true} x)", "whole_monitor_cancel_invalid"},
  };
  for (const auto& c : cases) {
    testing::TempDir root;
    // Without content no file is written, which is what sets the absent case apart from the empty
    // one.
    if (c.content) testing::write_file(root / std::string(kWholeMonitorCancelFile), *c.content);
    auto outcome = read_whole_monitor_cancel_request(root.path());
    EXPECT_EQ(outcome ? std::string() : outcome.error().message, c.code) << c.name;
  }
}

// Followed through the link, the target would say false and a dangling link would look like an
// absent file; both would quietly let the work go on. The link itself must therefore be noticed,
// whether or not it leads anywhere.
TEST(WholeMonitorCheckpoint, ACancelRequestBehindALinkIsRefused) {
  for (bool dangling : {false, true}) {
    testing::TempDir root;
    if (!dangling) testing::write_file(root / "target.json", R"({"cancel":false})");
    fs::create_symlink(root / "target.json", root / std::string(kWholeMonitorCancelFile));
    EXPECT_EQ(read_whole_monitor_cancel_request(root.path()).error().message, "whole_monitor_private_file_invalid")
        << dangling;
  }
}

}  // namespace
}  // namespace quorvil::selfcheck
