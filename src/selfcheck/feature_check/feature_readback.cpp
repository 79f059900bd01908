/*
 * Reads back from disk what an earlier passing run left under the root and accepts it only if each
 * comparison holds. The report is judged first, then the checkpoint's own fields, and only then
 * are the saved chat, the session record and the output file held against the checkpoint. The
 * caller must isolate the environment beforehand, since the session folders are resolved here from
 * process state and only the two record files are looked up through the root argument.
 */
#include "selfcheck/feature_check/feature_readback.h"

#include <unistd.h>

#include "agent/agent_home.h"
#include "chat/chat_history.h"
#include "core/json.h"
#include "core/sha256.h"
#include "selfcheck/chat/fixture_paths.h"
#include "selfcheck/check_code.h"
#include "selfcheck/feature_check/feature_records.h"
#include "selfcheck/feature_check/sidecar_reads.h"
#include "storage/session_record.h"
#include "storage/storage_root.h"

namespace quorvil::selfcheck::feature {
namespace fs = std::filesystem;

core::Status readback_feature_check(const fs::path& root) {
  auto report_text = read_check_file(root, kReportFile);
  if (!report_text) return std::unexpected(report_text.error());
  auto report = parse_feature_report(*report_text);
  if (!report) return std::unexpected(report.error());
  if (!report->passed || !report->chat_saved_and_reloaded || !report->sidecar_stopped) {
    return check_failure("prior_pass_required");
  }
  auto checkpoint_text = read_check_file(root, kCheckpointFile);
  if (!checkpoint_text) return std::unexpected(checkpoint_text.error());
  auto checkpoint = parse_feature_checkpoint(*checkpoint_text);
  if (!checkpoint) return std::unexpected(checkpoint.error());
  // A checkpoint carrying this process's own pid is refused, so a run cannot read back itself. The
  // session identifier is checked before it is used to load anything.
  if (checkpoint->session.size() > 200 || !chat::is_fixture_identifier(checkpoint->session) ||
      checkpoint->session.empty() || checkpoint->pid == static_cast<std::int64_t>(::getpid()) ||
      !is_valid_agent_session_id(checkpoint->sdk)) {
    return check_failure("fresh_process_required");
  }

  const storage::StorageRoot sessions = storage::resolve_sessions_root();
  auto messages = quorvil::chat::load_chat_messages(sessions, checkpoint->session);
  // The digest covers the serialized bytes, so a changed text, order or field fails even when
  // there are still five messages.
  if (!messages || messages->size() != 5 ||
      core::sha256_hex(serialize_chat_for_checkpoint(*messages)) != checkpoint->chat) {
    return check_failure("readback_failed");
  }
  auto record = storage::load_session_metadata(sessions, checkpoint->session);
  if (!record || record->opencode_session_id != checkpoint->sdk) return check_failure("readback_failed");
  const fs::path sessions_root = agent::scoped_sessions_root(agent::current_account_scope());
  auto output = core::read_text_file(sessions_root / "feature-output.txt");
  if (!output || core::sha256_hex(*output) != checkpoint->output) return check_failure("readback_failed");
  return core::ok();
}

}  // namespace quorvil::selfcheck::feature
