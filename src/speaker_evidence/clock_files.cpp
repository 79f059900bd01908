/*
 * Builds the names and JSON texts of the archive clock's files and reads the index and the seal
 * back strictly. Both readers fetch the bytes through one size-capped file read, parse them into a
 * tree and demand an exact set of keys before they look at values. The index reader also judges
 * the values against an expected capture, while the seal reader leaves that to its caller. Writers
 * and readers share the name functions and constants, so a change to a key or a name has to be
 * made on both sides.
 */
#include "speaker_evidence/clock_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>

#include "core/file_io.h"
#include "core/json_tree.h"
#include "observation/attempt_evidence_reading.h"

namespace quorvil::speaker_evidence {
namespace {

using core::JsonNode;
using SortedJson = nlohmann::json;

// load_clock_index picks its fields by position in this list, so reordering the keys means
// changing its indexes as well.
constexpr std::array<std::string_view, 4> kIndexKeys = {"schemaVersion", "capture", "manifest", "automaticEligible"};
// The positions are what load_clock_seal uses as f[0] to f[7]; "archive" is last and the only one
// whose value may be null.
constexpr std::array<std::string_view, 8> kSealKeys = {"schemaVersion",    "state",   "capture",
                                                       "metadataComplete", "journal", "automaticEligible",
                                                       "clockCalibration", "archive"};

std::optional<std::uint8_t> node_u8(const JsonNode& node) {
  auto value = core::node_u64(node);
  // Refused rather than narrowed: 257 cast to eight bits would become 1 and pass as a valid schema
  // version.
  if (!value || *value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

// One object with exactly `keys`, each once, nothing but white space after it.
template <std::size_t N>
std::optional<std::vector<const JsonNode*>> exact_object(const JsonNode& root, std::string_view name,
                                                         const std::array<std::string_view, N>& keys) {
  if (root.kind != JsonNode::Kind::Object) return std::nullopt;
  // Unknown keys are refused here and absent ones by the check that follows. The result holds
  // plain pointers, so the parsed tree must stay alive while the fields are read.
  auto found = core::record_members(root, name, keys, core::UnknownMembers::Denied);
  if (!found || !core::require_members(*found, keys, N)) return std::nullopt;
  return *found;
}

}  // namespace

std::string clock_run_record_name(std::string_view capture_run_id) {
  // The id goes into the name as it is, so a caller about to open the file checks first that it is
  // UUID text.
  return "speaker-clock-" + std::string(capture_run_id) + ".json";
}

std::string clock_journal_name(std::string_view capture_run_id) {
  return "speaker-clock-" + std::string(capture_run_id) + ".jsonl";
}

SortedJson capture_identity_json(const RecordedCapture& capture) {
  // nlohmann::json keeps object keys sorted, so the order of the assignments has no effect on the
  // text. An insertion-ordered JSON type would change the bytes written.
  SortedJson out = SortedJson::object();
  out["accountId"] = capture.account_id;
  out["captureRunId"] = capture.capture_run_id;
  out["recordingGeneration"] = capture.recording_generation;
  out["sessionId"] = capture.session_id;
  return out;
}

SortedJson archive_identity_json(const ArchiveIdentity& archive) {
  SortedJson out = SortedJson::object();
  out["channels"] = archive.channels;
  out["frames"] = archive.frames;
  out["pcmSha256"] = archive.pcm_sha256;
  out["sampleRate"] = archive.sample_rate;
  return out;
}

std::string clock_index_text(const RecordedCapture& capture) {
  SortedJson out = SortedJson::object();
  out["automaticEligible"] = false;
  out["capture"] = capture_identity_json(capture);
  // load_clock_index rebuilds this name from the run id and refuses an index where the two differ.
  out["manifest"] = clock_run_record_name(capture.capture_run_id);
  out["schemaVersion"] = 1;
  return out.dump(2);
}

std::string recording_run_record_text(const RecordedCapture& capture) {
  // Leaves out the archive, journal and metadataComplete keys, so load_clock_seal gives none for a
  // run that was not sealed.
  SortedJson out = SortedJson::object();
  out["automaticEligible"] = false;
  out["capture"] = capture_identity_json(capture);
  out["clockCalibration"] = kUncalibrated;
  out["schemaVersion"] = 1;
  out["state"] = "recording";
  return out.dump(2);
}

std::string sealed_run_record_text(const RecordedCapture& capture, const std::optional<ArchiveIdentity>& archive,
                                   bool metadata_complete) {
  SortedJson out = SortedJson::object();
  // The key is written even without an archive, as null, because the seal reader wants all eight
  // keys present.
  out["archive"] = archive ? archive_identity_json(*archive) : SortedJson(nullptr);
  out["automaticEligible"] = false;
  out["capture"] = capture_identity_json(capture);
  out["clockCalibration"] = kUncalibrated;
  out["journal"] = clock_journal_name(capture.capture_run_id);
  out["metadataComplete"] = metadata_complete;
  out["schemaVersion"] = 1;
  out["state"] = "sealed";
  return out.dump(2);
}

std::string journal_header_text(const RecordedCapture& capture, std::uint32_t sample_rate) {
  SortedJson out = SortedJson::object();
  out["capture"] = capture_identity_json(capture);
  out["channels"] = 1;
  out["clockCalibration"] = kUncalibrated;
  out["sampleRate"] = sample_rate;
  out["schemaVersion"] = kJournalSchemaVersion;
  out["tickUnit"] = kTickUnit;
  // Dumped without indentation, since the journal holds one object per line.
  return out.dump();
}

std::expected<std::string, CappedRead> read_capped_file(const std::filesystem::path& path, std::size_t limit) {
  // lstat looks at the path itself without following a link, and tells a file that is not there
  // from one that is refused.
  struct stat link{};
  if (::lstat(path.c_str(), &link) != 0) {
    return std::unexpected(errno == ENOENT ? CappedRead::Missing : CappedRead::Refused);
  }
  if (!S_ISREG(link.st_mode)) return std::unexpected(CappedRead::Refused);
  // The path may have changed since lstat, so O_NOFOLLOW refuses a link at its last part and fstat
  // checks the file that was really opened.
  core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status{};
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::unexpected(CappedRead::Refused);
  }
  if (static_cast<std::uint64_t>(status.st_size) > limit) return std::unexpected(CappedRead::Refused);
  // The one byte beyond the limit reveals a file that grew after fstat. With a limit of 65536 the
  // buffer has 65537 bytes: a file of 65536 leaves one unused and passes, a longer one fills it
  // and is refused.
  std::string bytes(limit + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const auto got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    // A read interrupted by a signal is tried again; a short read just continues the loop from
    // where it stopped.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(CappedRead::Refused);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > limit) return std::unexpected(CappedRead::Refused);
  // Cuts the buffer to what was read; an empty file gives an empty string, not an error.
  bytes.resize(filled);
  return bytes;
}

std::expected<ClockIndex, ClockIndexProblem> load_clock_index(const std::filesystem::path& data_dir,
                                                              const RecordedCapture& expected) {
  auto bytes = read_capped_file(data_dir / kClockIndexName, kClockFileLimit);
  if (!bytes) {
    // Only an absent file is Missing. One that is there but refused, such as a link or an
    // oversized file, is Invalid, and archive_evidence_of_run turns the difference into its
    // reason.
    return std::unexpected(bytes.error() == CappedRead::Missing ? ClockIndexProblem::Missing
                                                                 : ClockIndexProblem::Invalid);
  }
  const auto invalid = std::unexpected(ClockIndexProblem::Invalid);
  auto root = core::parse_json_tree(*bytes);
  if (!root) return invalid;
  auto fields = exact_object(*root, "ClockIndex", kIndexKeys);
  if (!fields) return invalid;
  ClockIndex index;
  auto version = node_u8(*(*fields)[0]);
  auto capture = observation::read_buffered_capture_identity(*(*fields)[1]);
  auto manifest = core::node_string(*(*fields)[2]);
  auto eligible = core::node_bool(*(*fields)[3]);
  if (!version || !capture || !manifest || !eligible) return invalid;
  if (*version != 1 || *eligible) return invalid;
  // The expected run id is left out of the comparison on purpose of the lookup: the index says
  // which run is current, and the caller takes the id from it.
  if (capture->account_id != expected.account_id || capture->session_id != expected.session_id ||
      capture->recording_generation != expected.recording_generation || !is_uuid_text(capture->capture_run_id)) {
    return invalid;
  }
  if (*manifest != clock_run_record_name(capture->capture_run_id)) return invalid;
  // Filled only after every check, so the moves cannot empty a value that is still to be compared.
  index.schema_version = *version;
  index.capture = std::move(*capture);
  index.manifest = std::move(*manifest);
  index.automatic_eligible = *eligible;
  return index;
}

std::optional<ClockSeal> load_clock_seal(const std::filesystem::path& path) {
  auto bytes = read_capped_file(path, kClockFileLimit);
  if (!bytes) return std::nullopt;
  auto root = core::parse_json_tree(*bytes);
  if (!root) return std::nullopt;
  auto fields = exact_object(*root, "ClockSeal", kSealKeys);
  if (!fields) return std::nullopt;
  const auto& f = *fields;
  auto version = node_u8(*f[0]);
  auto state = core::node_string(*f[1]);
  auto capture = observation::read_buffered_capture_identity(*f[2]);
  auto complete = core::node_bool(*f[3]);
  auto journal = core::node_string(*f[4]);
  auto eligible = core::node_bool(*f[5]);
  auto calibration = core::node_string(*f[6]);
  // One field of the wrong type makes the whole seal unreadable; there is no partial result.
  if (!version || !state || !capture || !complete || !journal || !eligible || !calibration) return std::nullopt;
  ClockSeal seal{*version, std::move(*state), std::move(*capture), *complete, std::move(*journal), *eligible,
                 std::move(*calibration), std::nullopt};
  // Null leaves the archive empty, but any other value must read as a full archive identity.
  if (f[7]->kind != JsonNode::Kind::Null) {
    auto archive = observation::read_archive_identity(*f[7]);
    if (!archive) return std::nullopt;
    seal.archive = std::move(*archive);
  }
  return seal;
}

storage::ArchiveEvidence archive_evidence_of_run(const std::filesystem::path& data_dir,
                                                 const std::optional<RecordedCapture>& capture) {
  storage::ArchiveEvidence evidence;
  // Set in advance for the paths without an index. It also stays when a capture is found, where
  // request_fault does not read it.
  evidence.reason = std::string(storage::kMissingClock);
  if (!capture) return evidence;
  auto index = load_clock_index(data_dir, *capture);
  if (index) {
    evidence.capture = std::move(index->capture);
  } else if (index.error() == ClockIndexProblem::Invalid) {
    evidence.reason = std::string(storage::kInvalidClock);
  }
  return evidence;
}

bool capture_identities_equal(const RecordedCapture& a, const RecordedCapture& b) {
  // Unlike the index check, this includes the run id, so two runs of the same recording are not
  // equal.
  return a.account_id == b.account_id && a.session_id == b.session_id &&
         a.recording_generation == b.recording_generation && a.capture_run_id == b.capture_run_id;
}

bool archive_identities_equal(const ArchiveIdentity& a, const ArchiveIdentity& b) {
  return a.sample_rate == b.sample_rate && a.channels == b.channels && a.frames == b.frames &&
         a.pcm_sha256 == b.pcm_sha256;
}

}  // namespace quorvil::speaker_evidence
