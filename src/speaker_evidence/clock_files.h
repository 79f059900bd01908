// The archive clock's files in a meeting's data folder, byte for byte: the index
// "speaker-clock.json" naming the current capture run, the run record
// "speaker-clock-<run>.json" ("recording", later "sealed") and the journal's header line; and
// their strict readers. Every object is written with its keys in ascending byte order; the
// index and the run record are pretty (two spaces, no newline at the end).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/ids.h"
#include "storage/batch_attempt_record.h"

namespace quorvil::speaker_evidence {

using storage::ArchiveIdentity;
using storage::RecordedCapture;

inline constexpr std::string_view kClockIndexName = "speaker-clock.json";
inline constexpr std::string_view kTickUnit = "microseconds-since-capture-origin";
inline constexpr std::string_view kUncalibrated = "uncalibrated";
inline constexpr std::uint8_t kJournalSchemaVersion = 3;
inline constexpr std::size_t kClockFileLimit = 65536;

std::string clock_run_record_name(std::string_view capture_run_id);  // speaker-clock-<run>.json
std::string clock_journal_name(std::string_view capture_run_id);     // speaker-clock-<run>.jsonl

nlohmann::json capture_identity_json(const RecordedCapture& capture);
nlohmann::json archive_identity_json(const ArchiveIdentity& archive);

std::string clock_index_text(const RecordedCapture& capture);
std::string recording_run_record_text(const RecordedCapture& capture);
// `archive` null when the identity could not be computed.
std::string sealed_run_record_text(const RecordedCapture& capture, const std::optional<ArchiveIdentity>& archive,
                                   bool metadata_complete);
// Without its newline.
std::string journal_header_text(const RecordedCapture& capture, std::uint32_t sample_rate);

struct ClockIndex {
  std::uint8_t schema_version = 1;
  RecordedCapture capture;
  std::string manifest;
  bool automatic_eligible = false;
  friend bool operator==(const ClockIndex&, const ClockIndex&) = default;
};

enum class ClockIndexProblem { Missing, Invalid };

// The index of a data folder, checked against the expected account, meeting and recording
// generation (its run id is the index's own; it must read as a UUID).
std::expected<ClockIndex, ClockIndexProblem> load_clock_index(const std::filesystem::path& data_dir,
                                                              const RecordedCapture& expected);

struct ClockSeal {
  std::uint8_t schema_version = 1;
  std::string state;
  RecordedCapture capture;
  bool metadata_complete = false;
  std::string journal;
  bool automatic_eligible = false;
  std::string clock_calibration;
  std::optional<ArchiveIdentity> archive;
  friend bool operator==(const ClockSeal&, const ClockSeal&) = default;
};

// All eight keys of the right types, each once, nothing after; the values are the caller's to
// judge. None for a link, a file over 65536 bytes or anything else.
std::optional<ClockSeal> load_clock_seal(const std::filesystem::path& path);

// What a batch attempt records of a run's clock: the index's run when the index is there and
// names this meeting's recording, else "missing_clock" (also without a run: a retry or a
// recovered capture) or "invalid_clock".
storage::ArchiveEvidence archive_evidence_of_run(const std::filesystem::path& data_dir,
                                                 const std::optional<RecordedCapture>& capture);

bool capture_identities_equal(const RecordedCapture& a, const RecordedCapture& b);
bool archive_identities_equal(const ArchiveIdentity& a, const ArchiveIdentity& b);

using core::is_uuid_text;

// A regular file (never through a link) of at most `limit` bytes.
enum class CappedRead { Missing, Refused };
std::expected<std::string, CappedRead> read_capped_file(const std::filesystem::path& path, std::size_t limit);

}  // namespace quorvil::speaker_evidence
