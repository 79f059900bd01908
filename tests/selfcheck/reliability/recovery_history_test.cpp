// The probe and readback files of an interruption run: read strictly, and tied to the run's
// process, account and interrupted recording, and to each other, by the history check.
#include "selfcheck/reliability/recovery_history.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/sha256.h"
#include "selfcheck/check_primitives.h"
#include "support/temp_dir.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

// Checks the two small files that an interruption run leaves behind, from their strict parsing up
// to the digest that stands for both. The three builders below produce a probe, a readback and a
// recording that agree with each other, and each case breaks one of those ties. The readback
// carries the digest of the probe's exact bytes, so the probe has to be serialized first and the
// readback built from the result. No meeting exists on disk: the history check is given the two
// files and the recording's facts, and works from those.
constexpr std::uint32_t kHistoryParent = 4242;
// 31 is 1f in hexadecimal, the digits in the partition "u1f" of history_probe().
constexpr std::int64_t kHistoryAccount = 31;

// The digests are of short words, since nothing here compares them with real files. What counts is
// that the session and the prefix are those of history_artifact().
feature::RecoveryProbe history_probe() {
  feature::RecoveryProbe p;
  p.version = 1;
  p.parent_pid = kHistoryParent;
  p.account = kHistoryAccount;
  p.partition = "u1f";
  p.session = "meeting-1";
  p.generation = 7;
  p.pcm = feature::Prefix{16000, core::sha256_hex("pcm")};
  p.wav = core::sha256_hex("wav");
  p.transcript = core::sha256_hex("transcript");
  p.receipt = core::sha256_hex("receipt");
  p.metadata = core::sha256_hex("metadata");
  return p;
}

// Takes the serialized probe and not the struct, because the tie is to bytes: the same probe
// written with other white space would have another digest.
RecoveryReadback history_readback(std::string_view probe_bytes) {
  RecoveryReadback r;
  r.version = 1;
  r.parent_pid = kHistoryParent;
  // Has to differ from the parent's id and be above 1, as the refused cases below show. The
  // counters of captures, finishes and model calls keep their defaults, which the acceptance takes
  // as none.
  r.pid = 4243;
  r.passed = r.pcm_verified = r.transcript_verified = r.interrupted_saved = r.no_writes = true;
  r.probe_sha256 = core::sha256_hex(probe_bytes);
  return r;
}

// The recording's side of the tie: its session, sample count and prefix digest repeat those of
// history_probe(), and a change to one of the two must be made in the other.
RecordingArtifact history_artifact() {
  RecordingArtifact a;
  a.session = "meeting-1";
  a.captured_samples = 16000;
  a.captured_prefix = core::sha256_hex("pcm");
  return a;
}

TEST(RecoveryHistoryTest, ReadersTakeOnlyTheObjectsTheyWrite) {
  const std::string probe = serialize_recovery_probe(history_probe());
  auto back = parse_recovery_probe_file(probe);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, history_probe());
  const std::string readback = serialize_recovery_readback(history_readback(probe));
  // The readback is written as one line ended by a line feed. Later cases cut that character off
  // and count on it being the last.
  EXPECT_EQ(readback.back(), '\n');
  auto read = parse_recovery_readback(readback);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, history_readback(probe));

  // Parses the good probe anew at each call, so the edits do not add up from case to case.
  const auto edited = [&](const std::function<void(core::Json&)>& edit) {
    core::Json value = core::Json::parse(probe);
    edit(value);
    return value.dump();
  };
  // 256 is one more than eight bits can hold and would become 0 if it were narrowed silently, just
  // as -1 would become a huge unsigned id. The key given twice repeats the value it already has,
  // so its repetition is the reason for the refusal.
  const std::pair<const char*, std::string> refused[] = {
      {"an extra key", edited([](core::Json& v) { v["extra"] = 1; })},
      {"no pcm", edited([](core::Json& v) { v.erase("pcm"); })},
      {"a null pcm", edited([](core::Json& v) { v["pcm"] = nullptr; })},
      {"pcm as an array", edited([](core::Json& v) { v["pcm"] = core::Json::array({16000, "x"}); })},
      {"version 256", edited([](core::Json& v) { v["version"] = 256; })},
      {"a negative parent", edited([](core::Json& v) { v["parent_pid"] = -1; })},
      {"the array form", core::Json::array({1, kHistoryParent}).dump()},
      {"text after the object", probe + "x"},
      {"a key twice", probe.substr(0, probe.size() - 1) + ",\"version\":1}"},
  };
  for (const auto& [name, bytes] : refused) EXPECT_FALSE(parse_recovery_probe_file(bytes)) << name;
  EXPECT_TRUE(parse_recovery_probe_file(" " + probe + "\n\t")) << "white space around the object";
  // The last two characters are the closing brace and the line feed. Both are cut and put back
  // after the unknown key, so the text is still valid JSON.
  EXPECT_FALSE(parse_recovery_readback(readback.substr(0, readback.size() - 2) + ",\"more\":0}\n"));
}

TEST(RecoveryHistoryTest, AReadbackIsAcceptedOnlyWhenItProvedEverything) {
  const std::string probe = serialize_recovery_probe(history_probe());
  // One change for each condition, so that a condition dropped from the acceptance shows up as one
  // named case.
  const std::pair<const char*, std::function<void(RecoveryReadback&)>> refused[] = {
      {"version 2", [](RecoveryReadback& r) { r.version = 2; }},
      {"not passed", [](RecoveryReadback& r) { r.passed = false; }},
      {"another parent", [](RecoveryReadback& r) { r.parent_pid = kHistoryParent + 1; }},
      {"pid of the parent", [](RecoveryReadback& r) { r.pid = kHistoryParent; }},
      {"pid 1", [](RecoveryReadback& r) { r.pid = 1; }},
      {"pcm not verified", [](RecoveryReadback& r) { r.pcm_verified = false; }},
      {"transcript not verified", [](RecoveryReadback& r) { r.transcript_verified = false; }},
      {"not saved interrupted", [](RecoveryReadback& r) { r.interrupted_saved = false; }},
      {"wrote", [](RecoveryReadback& r) { r.no_writes = false; }},
      {"a capture start", [](RecoveryReadback& r) { r.capture_starts = 1; }},
      {"a finish", [](RecoveryReadback& r) { r.finish_commands = 1; }},
      {"a model call", [](RecoveryReadback& r) { r.model_calls = 1; }},
      {"another probe", [](RecoveryReadback& r) { r.probe_sha256 = core::sha256_hex("other"); }},
  };
  // The unchanged readback has to pass first, or the refusals below would prove nothing.
  EXPECT_TRUE(accept_recovery_readback(history_readback(probe), kHistoryParent, probe));
  for (const auto& [name, edit] : refused) {
    RecoveryReadback r = history_readback(probe);
    edit(r);
    EXPECT_FALSE(accept_recovery_readback(r, kHistoryParent, probe)) << name;
  }
}

// Puts the pair of files into a root and asks for the history's digest. The bytes written last are
// kept in the fixture, so a test can work out the expected digest itself.
class RecoveryHistoryFiles : public ::testing::Test {
 public:
  void write(const fs::path& root, const feature::RecoveryProbe& probe,
             std::optional<std::string> readback = std::nullopt) {
    // A failed assertion in here returns from write() but does not stop the test that called it.
    // The digest comparison that follows would then fail too.
    probe_bytes = serialize_recovery_probe(probe);
    ASSERT_TRUE(write_fresh_private_file(root / std::string(feature::kRecoveryProbeFile), probe_bytes));
    // Without a readback of its own, a caller gets one built from the probe bytes just written, so
    // the pair matches whatever probe was passed.
    readback_bytes = readback.value_or(serialize_recovery_readback(history_readback(probe_bytes)));
    ASSERT_TRUE(write_fresh_private_file(root / std::string(kRecoveryReadbackFile), readback_bytes));
  }
  // Returns the digest or the error code as one string. The two cannot be confused, as a digest is
  // plain hexadecimal and the codes are words.
  static std::string verify(const fs::path& root) {
    auto digest = verify_recovery_history(root, kHistoryParent, kHistoryAccount, history_artifact());
    return digest ? *digest : digest.error().message;
  }

  testing::TempDir dir;
  std::string probe_bytes;
  std::string readback_bytes;
};

TEST_F(RecoveryHistoryFiles, TheHistoryDigestCoversBothFilesExactly) {
  write(dir.path(), history_probe());
  // The digest is taken over the probe's bytes followed directly by the readback's, in that order
  // and with nothing between them.
  EXPECT_EQ(verify(dir.path()), core::sha256_hex(probe_bytes + readback_bytes));
  // The readback without its final line feed still parses and is accepted, but is another history.
  fs::remove(dir.path() / std::string(kRecoveryReadbackFile));
  const std::string trimmed = readback_bytes.substr(0, readback_bytes.size() - 1);
  ASSERT_TRUE(write_fresh_private_file(dir.path() / std::string(kRecoveryReadbackFile), trimmed));
  EXPECT_EQ(verify(dir.path()), core::sha256_hex(probe_bytes + trimmed));
  EXPECT_NE(verify(dir.path()), core::sha256_hex(probe_bytes + readback_bytes));
}

TEST_F(RecoveryHistoryFiles, FilesOfAnotherRunOrAProcessThatDidNotProveAreRefused) {
  struct Case {
    const char* name;
    // Either edit is applied before its file is serialized, so both files are well formed and the
    // refusal comes from what they say.
    std::function<void(feature::RecoveryProbe&)> probe_edit;
    std::function<void(RecoveryReadback&)> readback_edit;
    std::string code;
  };
  const auto none = [](auto&) {};
  const Case cases[] = {
      {"another session", [](auto& p) { p.session = "meeting-2"; }, none, "reliability_recovery_history_invalid"},
      {"another prefix", [](auto& p) { p.pcm->sha256 = core::sha256_hex("x"); }, none,
       "reliability_recovery_history_invalid"},
      {"another sample count", [](auto& p) { p.pcm->samples = 16001; }, none, "reliability_recovery_history_invalid"},
      {"another account", [](auto& p) { p.account = kHistoryAccount + 1; }, none, "reliability_recovery_history_invalid"},
      {"another parent", [](auto& p) { p.parent_pid = kHistoryParent + 1; }, none, "reliability_recovery_history_invalid"},
      {"readback pid is its parent", none, [](auto& r) { r.pid = kHistoryParent; }, "reliability_recovery_history_invalid"},
      {"readback pid 1", none, [](auto& r) { r.pid = 1; }, "reliability_recovery_history_invalid"},
      {"a capture start", none, [](auto& r) { r.capture_starts = 1; }, "reliability_recovery_history_invalid"},
  };
  for (const auto& c : cases) {
    testing::TempDir root;
    auto probe = history_probe();
    c.probe_edit(probe);
    const std::string bytes = serialize_recovery_probe(probe);
    // Built from the probe after its edit, so the digest in the readback fits even a changed
    // probe. A case that edits the probe is thus refused for the probe's content and not for a
    // broken tie between the files.
    auto readback = history_readback(bytes);
    c.readback_edit(readback);
    write(root.path(), probe, serialize_recovery_readback(readback));
    EXPECT_EQ(verify(root.path()), c.code) << c.name;
  }
}

TEST_F(RecoveryHistoryFiles, UnreadableFilesGiveTheirCodes) {
  const std::string probe = serialize_recovery_probe(history_probe());
  ASSERT_TRUE(write_fresh_private_file(dir.path() / std::string(feature::kRecoveryProbeFile), probe));
  EXPECT_EQ(verify(dir.path()), "reliability_private_file_invalid") << "no readback";
  // Valid JSON with none of the members, so the file can be read but not taken as a readback.
  ASSERT_TRUE(write_fresh_private_file(dir.path() / std::string(kRecoveryReadbackFile), "{}\n"));
  EXPECT_EQ(verify(dir.path()), "reliability_recovery_worker_report_invalid");
  fs::remove(dir.path() / std::string(feature::kRecoveryProbeFile));
  // The empty readback is still in place. That the probe's code comes back now shows that the
  // probe is judged before the readback.
  ASSERT_TRUE(write_fresh_private_file(dir.path() / std::string(feature::kRecoveryProbeFile),
                                       probe.substr(0, probe.size() - 1) + ",\"extra\":1}"));
  EXPECT_EQ(verify(dir.path()), "reliability_recovery_probe_invalid");
}

}  // namespace
}  // namespace quorvil::selfcheck
