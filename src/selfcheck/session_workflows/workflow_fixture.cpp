/*
 * Produces the fixture's audio in memory and reduces its five files to one digest. Both use the
 * same little-endian writer, for the WAV header fields and for the lengths that frame each file in
 * the hashed text. Each file goes through one bounded read that maps every refusal to a fixture
 * code, and the first refusal ends the digest, so a partial one is never returned.
 */
#include "selfcheck/session_workflows/workflow_fixture.h"

#include <array>
#include <filesystem>

#include "core/path_components.h"
#include "core/sha256.h"
#include "selfcheck/check_code.h"
#include "selfcheck/session_crud/crud_records.h"
#include "storage/bounded_file_read.h"

namespace quorvil::selfcheck::session_workflows {
namespace fs = std::filesystem;
namespace {

// The order is part of the digest: moving, renaming or adding an entry changes the result for
// unchanged files.
constexpr std::array<std::string_view, 5> kFixtureFiles = {"session.json", "audio.wav", "data/transcript.json",
                                                           "data/notes.json", "summary.md"};
constexpr std::uint32_t kWorkflowSampleRate = 16'000;
// One second: 16,000 samples of 2 bytes each.
constexpr std::uint32_t kSilenceBytes = 32'000;

void append_le(std::string& out, std::uint64_t value, int bytes) {
  // Lowest byte first: 32,036 is 0x7D24, so as 4 bytes it is written 24 7D 00 00.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

core::Result<std::string> read_fixture_file(const fs::path& path) {
  auto bytes = storage::read_bounded_regular_file(path, kFixtureFileLimit);
  if (!bytes) {
    switch (bytes.error()) {
      case storage::BoundedReadRefusal::NotRegular:
      case storage::BoundedReadRefusal::TooLarge:
        return check_failure("workflows_fixture_invalid");
      case storage::BoundedReadRefusal::Changed:
        return check_failure("workflows_fixture_changed");
      case storage::BoundedReadRefusal::Missing:
      case storage::BoundedReadRefusal::Unreadable:
        return check_failure("workflows_fixture_unreadable");
    }
  }
  // Checked after the read, so bytes reached through a path that is not canonical are dropped.
  if (!core::canonical_as_given(path)) return check_failure("workflows_fixture_invalid");
  return std::move(*bytes);
}

}  // namespace

std::string build_silent_wav() {
  std::string wav = "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 of header, plus the samples.
  append_le(wav, 36 + kSilenceBytes, 4);
  wav += "WAVEfmt ";
  append_le(wav, 16, 4);
  append_le(wav, 1, 2);
  append_le(wav, 1, 2);
  append_le(wav, kWorkflowSampleRate, 4);
  append_le(wav, kWorkflowSampleRate * 2, 4);
  append_le(wav, 2, 2);
  append_le(wav, 16, 2);
  wav += "data";
  append_le(wav, kSilenceBytes, 4);
  wav.append(kSilenceBytes, '\0');
  return wav;
}

core::Result<std::string> fixture_digest(const storage::StorageRoot& root, std::string_view session_id) {
  auto scoped = storage::scoped_storage_root(root);
  // The id is validated before it becomes part of a path.
  if (!scoped || !is_valid_session_id(session_id)) return check_failure("workflows_fixture_not_owned");
  const fs::path folder = *scoped / session_id;
  std::string hashed;
  for (const std::string_view name : kFixtureFiles) {
    auto bytes = read_fixture_file(folder / name);
    if (!bytes) return std::unexpected(bytes.error());
    // Name and length frame each file, so bytes moved from the end of one file to the start of the
    // next change the digest.
    hashed += name;
    append_le(hashed, bytes->size(), 8);
    hashed += *bytes;
  }
  return core::sha256_hex(hashed);
}

}  // namespace quorvil::selfcheck::session_workflows
