/*
 * Parses the bytes into a JSON tree, picks the record's members out by key and converts each to
 * its field. The first member that is missing, unknown or of the wrong type ends the reading
 * without a record, so callers never see one partly filled.
 */
#include "speaker_evidence/batch_attempt_reading.h"

#include <array>
#include <limits>

#include "core/json_tree.h"
#include "observation/attempt_evidence_reading.h"

namespace quorvil::speaker_evidence {
namespace {

using core::JsonNode;

// The position of a key here is its index in `found` below: 0 is "schemaVersion", 6 "clock", 9
// "automaticEligible". A key added or moved shifts the numbers used there.
constexpr std::array<std::string_view, 10> kAttemptKeys = {
    "schemaVersion", "id",    "accountId",         "sessionId",        "flow",
    "archive",       "clock", "state",             "metadataPersisted", "automaticEligible"};

bool absent(const JsonNode* node) { return !node || node->kind == JsonNode::Kind::Null; }

// A number may arrive as a signed or an unsigned node. An unsigned 9223372036854775807 is still
// taken, while 9223372036854775808 gives none instead of wrapping to a negative id.
std::optional<std::int64_t> signed_value(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::Integer) return node.integer;
  if (node.kind == JsonNode::Kind::Unsigned &&
      node.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(node.unsigned_value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<storage::BatchAttemptRecord> read_batch_attempt(std::string_view bytes) {
  auto tree = core::parse_json_tree(bytes);
  if (!tree || tree->kind != JsonNode::Kind::Object) return std::nullopt;
  auto members = core::record_members(*tree, "BatchAttempt", kAttemptKeys, core::UnknownMembers::Denied);
  if (!members) return std::nullopt;
  const auto& found = *members;
  // Leaves out 2, 3 and 5, the optional keys. It has to run before the members are dereferenced
  // below.
  for (std::size_t required : {0, 1, 4, 6, 7, 8, 9}) {
    if (!found[required]) return std::nullopt;
  }
  storage::BatchAttemptRecord record;
  auto version = core::node_u32(*found[0]);
  auto id = core::node_string(*found[1]);
  auto flow = core::node_string(*found[4]);
  auto clock = observation::read_archive_evidence(*found[6]);
  auto state = observation::read_attempt_state(*found[7]);
  auto persisted = core::node_bool(*found[8]);
  auto eligible = core::node_bool(*found[9]);
  if (!version || !id || !flow || !clock || !state || !persisted || !eligible) return std::nullopt;
  // Any 32-bit version is accepted here; batch_naming_request is where it is compared with the
  // current one.
  record.schema_version = *version;
  record.id = std::move(*id);
  record.flow = std::move(*flow);
  record.clock = std::move(*clock);
  record.state = std::move(*state);
  record.metadata_persisted = *persisted;
  record.automatic_eligible = *eligible;
  // Absent or null leaves the field empty, but a value that is present and unreadable refuses the
  // whole record.
  if (!absent(found[2])) {
    auto account = signed_value(*found[2]);
    if (!account) return std::nullopt;
    record.account_id = *account;
  }
  if (!absent(found[3])) {
    auto session = core::node_string(*found[3]);
    if (!session) return std::nullopt;
    record.session_id = std::move(*session);
  }
  if (!absent(found[5])) {
    auto archive = observation::read_archive_identity(*found[5]);
    if (!archive) return std::nullopt;
    record.archive = std::move(*archive);
  }
  return record;
}

}  // namespace quorvil::speaker_evidence
