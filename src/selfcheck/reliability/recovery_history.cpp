/*
 * Reads and writes the probe and readback files of an interruption run and decides whether the
 * pair belongs together. Both parsers first go through parse_object, then read their own record.
 * verify_recovery_history loads the raw bytes, parses them, matches the probe with the run and its
 * recording, and has accept_recovery_readback match the readback with the probe. The raw bytes are
 * kept throughout because the digests are taken over them, not over the parsed values.
 */
#include "selfcheck/reliability/recovery_history.h"

#include "core/json_read.h"
#include "core/json_strict.h"
#include "core/json_write.h"
#include "core/sha256.h"
#include "selfcheck/check_code.h"
#include "selfcheck/check_primitives.h"

namespace quorvil::selfcheck {
namespace {

namespace fs = std::filesystem;

// One object, keys unique; the array form the records also read is refused here.
core::Result<core::Json> parse_object(std::string_view bytes) {
  auto json = core::parse_json_unique_keys(bytes);
  if (!json) return std::unexpected(json.error());
  if (!json->is_object()) return core::fail("expected an object");
  return json;
}

}  // namespace

core::Result<feature::RecoveryProbe> parse_recovery_probe_file(std::string_view bytes) {
  auto json = parse_object(bytes);
  if (!json) return std::unexpected(json.error());
  // RecoveryProbe can exist without a PCM prefix, but a probe file may not: a missing or null
  // `pcm` is refused here, before the record is read.
  if (!json->contains("pcm") || !(*json)["pcm"].is_object()) return core::fail("`pcm` must be a Prefix object");
  return feature::read_recovery_probe(*json);
}

core::Result<RecoveryReadback> parse_recovery_readback(std::string_view bytes) {
  auto json = parse_object(bytes);
  if (!json) return std::unexpected(json.error());
  return core::read_json<RecoveryReadback>(*json);
}

std::string serialize_recovery_probe(const feature::RecoveryProbe& probe) {
  return core::to_json_value(probe).dump();
}

std::string serialize_recovery_readback(const RecoveryReadback& readback) {
  return core::to_json_value(readback).dump() + "\n";
}

// The digest binds the readback to one exact byte string, so a probe with equal values but
// different white space is not accepted. A pid equal to the parent's means no separate process did
// the reading.
bool accept_recovery_readback(const RecoveryReadback& r, std::uint32_t expected_parent_pid,
                              std::string_view probe_bytes) {
  return r.version == 1 && r.passed && r.parent_pid == expected_parent_pid && r.pid >= 2 &&
         r.pid != expected_parent_pid && r.pcm_verified && r.transcript_verified && r.interrupted_saved &&
         r.no_writes && r.capture_starts == 0 && r.finish_commands == 0 && r.model_calls == 0 &&
         r.probe_sha256 == core::sha256_hex(probe_bytes);
}

core::Result<std::string> verify_recovery_history(const fs::path& root, std::uint32_t parent_pid,
                                                  std::int64_t account, const RecordingArtifact& artifact) {
  auto probe_bytes = read_private_file(root / feature::kRecoveryProbeFile, kRecoveryFileLimit);
  if (!probe_bytes) return std::unexpected(probe_bytes.error());
  auto readback_bytes = read_private_file(root / kRecoveryReadbackFile, kRecoveryFileLimit);
  if (!readback_bytes) return std::unexpected(readback_bytes.error());
  auto probe = parse_recovery_probe_file(*probe_bytes);
  // The parser's message is replaced by a code here, whereas a failed file read above passes its
  // own error on.
  if (!probe) return check_failure("reliability_recovery_probe_invalid");
  auto readback = parse_recovery_readback(*readback_bytes);
  if (!readback) return check_failure("reliability_recovery_worker_report_invalid");
  // The order matters: `probe->pcm` is tested before it is dereferenced, and the && chain stops
  // there when it is empty.
  const bool belongs = probe->account == account && probe->parent_pid == parent_pid && probe->version == 1 &&
                       probe->session == artifact.session && probe->pcm &&
                       probe->pcm->samples == artifact.captured_samples &&
                       probe->pcm->sha256 == artifact.captured_prefix &&
                       accept_recovery_readback(*readback, parent_pid, *probe_bytes);
  if (!belongs) return check_failure("reliability_recovery_history_invalid");
  // The probe's bytes come first with nothing between the two; swapping them or adding a separator
  // would change the digest for the same files.
  return core::sha256_hex(*probe_bytes + *readback_bytes);
}

}  // namespace quorvil::selfcheck
