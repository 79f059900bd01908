/*
 * Decides by strict comparison whether JSON from the sharing service belongs to the check's
 * fixture. One path judges a public body as a plain yes or no; the other turns a listing entry
 * into a share the clean-up may revoke, or into a code saying why not. Both rest on the same typed
 * string comparison, so a member of the wrong type counts as a mismatch and does not throw.
 */
#include "selfcheck/session_workflows/public_share_reads.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "selfcheck/check_code.h"
#include "sharing/share_links.h"
#include "selfcheck/session_workflows/workflow_share_guard.h"

namespace quorvil::selfcheck::session_workflows {
namespace {

using selfcheck::session_workflows::kWorkflowSummaryArtifact;
using selfcheck::session_workflows::kWorkflowTranscriptArtifact;

const std::vector<std::string>& public_members() {
  // Sorted once on first use, because the caller compares it element by element with the output of
  // sorted_object_keys; both sides must keep the same order.
  static const std::vector<std::string> members = [] {
    std::vector<std::string> names = {"id",      "artifactType", "contentFormat", "schemaVersion", "title",
                                      "content", "meetingDate",  "createdAt",     "updatedAt",     "expiresAt"};
    std::sort(names.begin(), names.end());
    return names;
  }();
  return members;
}

bool string_is(const core::Json& body, std::string_view key, std::string_view expected) {
  const auto member = body.find(key);
  return member != body.end() && member->is_string() && member->get_ref<const std::string&>() == expected;
}

// An integer, never a number with a fraction, above `floor`.
bool integer_above(const core::Json& member, std::int64_t floor) {
  // The JSON library stores parsed non-negative integers as unsigned, and one above the signed
  // 64-bit maximum would turn negative if read as signed. A negative floor is settled first, since
  // casting it to unsigned would make it huge. With floor 0, the value 0 fails and 1 passes.
  if (member.is_number_unsigned()) return floor < 0 || member.get<std::uint64_t>() > static_cast<std::uint64_t>(floor);
  return member.is_number_integer() && member.get<std::int64_t>() > floor;
}

}  // namespace

std::vector<std::string> sorted_object_keys(const core::Json& value) {
  std::vector<std::string> keys;
  if (!value.is_object()) return keys;
  for (const auto& [key, member] : value.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool public_payload_matches(const sealed_case::WorkflowShare& share, std::string_view title, std::string_view meeting_date,
                            const core::Json& body, std::int64_t now) {
  // This must stay first: the at() calls below throw on a missing member, and an equal key list
  // proves all ten are there. It also refuses a non-object, whose key list is empty, and any extra
  // member.
  if (sorted_object_keys(body) != public_members()) return false;
  // Any kind other than the summary's is compared as a transcript.
  const bool summary = share.kind == kWorkflowSummaryArtifact;
  const auto& version = body.at("schemaVersion");
  return string_is(body, "id", share.id) &&
         string_is(body, "artifactType", summary ? kWorkflowSummaryArtifact : kWorkflowTranscriptArtifact) &&
         string_is(body, "contentFormat", summary ? "markdown" : "plain_text") && version.is_number_integer() &&
         version == 1 && string_is(body, "title", title) && string_is(body, "meetingDate", meeting_date) &&
         string_is(body, "content", summary ? sealed_case::kWorkflowPublicSummary : sealed_case::kWorkflowPublicTranscript) &&
         integer_above(body.at("createdAt"), 0) && integer_above(body.at("updatedAt"), 0) &&
         integer_above(body.at("expiresAt"), now);
}

core::Result<sealed_case::WorkflowShare> collect_listed_share(std::string_view session_id, const core::Json& entry,
                                                       bool summary_listing) {
  const std::string key = selfcheck::session_workflows::fixture_source_key(session_id, summary_listing);
  const std::string_view kind = summary_listing ? kWorkflowSummaryArtifact : kWorkflowTranscriptArtifact;
  // An entry under another source key or of another kind is refused here, so it never reaches the
  // list of shares to revoke.
  if (!entry.is_object() || !string_is(entry, "sourceKey", key) || !string_is(entry, "artifactType", kind)) {
    return check_failure("workflows_cleanup_foreign_share");
  }
  const auto id = entry.find("id");
  // The id must pass the same parse that revoking and the public read apply later.
  if (id == entry.end() || !id->is_string() || !sharing::parse_uuid(id->get_ref<const std::string&>())) {
    return check_failure("workflows_cleanup_id_invalid");
  }
  return sealed_case::WorkflowShare{id->get<std::string>(), std::string(kind), std::string()};
}

}  // namespace quorvil::selfcheck::session_workflows
