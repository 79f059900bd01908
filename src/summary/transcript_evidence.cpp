/*
 * Formats and reads back the stored transcript digest, and decides from it whether a summary's
 * transcript has changed. The check parses the stored file and compares it with the digest of the
 * current lines, which is computed only if the caller has not supplied it. A separate helper feeds
 * one size-limited file into a hash state that the caller owns and finishes.
 */
#include "summary/transcript_evidence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/code_points.h"
#include "core/file_io.h"
#include "core/json_tree.h"
#include "storage/session_record.h"

namespace quorvil::summary {
namespace {

constexpr std::size_t kHashChunk = 65536;

// The 32 bytes of a well-formed evidence text; none for anything else.
std::optional<TranscriptEvidence> read_evidence_text(std::string_view text) {
  auto value = core::parse_json_tree(text);
  // The element count is checked here, so the loop below can index all 32 without a further test.
  if (!value || value->kind != core::JsonNode::Kind::Array || value->elements.size() != 32) return std::nullopt;
  TranscriptEvidence evidence{};
  for (std::size_t i = 0; i < 32; ++i) {
    const auto& element = value->elements[i];
    // The range test comes before the cast, which would otherwise turn 256 into 0 and accept a
    // malformed file.
    if (element.kind != core::JsonNode::Kind::Unsigned || element.unsigned_value > 255) return std::nullopt;
    evidence[i] = static_cast<std::uint8_t>(element.unsigned_value);
  }
  return evidence;
}

}  // namespace

std::filesystem::path summary_transcript_evidence_path(const storage::StorageRoot& root, std::string_view session_id) {
  return storage::session_data_dir(root, session_id) / "summary_transcript_evidence.json";
}

std::string transcript_evidence_text(const TranscriptEvidence& evidence) {
  std::string out = "[";
  for (std::size_t i = 0; i < evidence.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(evidence[i]);
  }
  return out + "]";
}

storage::StorageResult<bool> summary_transcript_evidence_changed(const storage::StorageRoot& root,
                                                                  std::string_view session_id,
                                                                  const std::optional<std::string>& summary_text,
                                                                  const std::vector<storage::TranscriptLine>& lines,
                                                                  const std::optional<TranscriptEvidence>& lines_evidence) {
  // Without summary text there is nothing to be outdated, so the evidence file is not even read.
  if (!summary_text || core::trim_unicode_whitespace(*summary_text).empty()) return false;
  auto text = storage::read_utf8_file(summary_transcript_evidence_path(root, session_id));
  if (!text) {
    if (text.error().is_not_found()) return false;
    // Bytes that are not UTF-8 were read; they are as unusable as any other bad content.
    if (text.error().io_code() == std::errc::illegal_byte_sequence) return true;
    return std::unexpected(text.error());
  }
  auto stored = read_evidence_text(*text);
  // Unreadable content counts as changed, and the transcript is not hashed for it.
  if (!stored) return true;
  return *stored != transcript_evidence_digest(lines, lines_evidence);
}

bool hash_bounded_file(core::Sha256& state, const std::filesystem::path& path, std::uint64_t limit) {
  struct stat link_status {};
  if (::lstat(path.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) return false;
  core::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return false;
  struct stat status {};
  // The checks on type and size use the opened descriptor, so they concern the same file that is
  // read below.
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (size > limit) return false;
  char prefix[8];
  // Lowest byte first, whatever the machine's own byte order: a size of 300 gives the bytes 0x2C,
  // 0x01 and six zeros. With the length in front, files fed one after another cannot run together
  // into the same input.
  for (int i = 0; i < 8; ++i) prefix[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  state.update(std::string_view(prefix, sizeof prefix));
  std::vector<char> buffer(kHashChunk);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // The size was checked before reading, but the file may grow meanwhile, so the limit is tested
    // again on the bytes received.
    if (total > limit) return false;
    state.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  // The size is already in the hash, so a file that grew or shrank during the reading has to fail.
  // An empty file passes, with only its eight size bytes hashed.
  return total == size;
}

}  // namespace quorvil::summary
