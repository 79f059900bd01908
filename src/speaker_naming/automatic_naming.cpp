/*
 * Names the speakers of one batch attempt at most once through the server and afterwards from the
 * stored receipt. run_automatic_speaker_naming loads the clock evidence, claims the receipt file,
 * fetches the token, cleans the labels, builds the model, asks for a verdict and checks it before
 * anything is stored. The receipt on disk is the state that runs share: whoever finds it taken
 * goes to replay_receipt and sends nothing. Order matters, since the claim has to come before the
 * network calls and the check before the write. Failures along the way end in an empty result.
 */
#include "speaker_naming/automatic_naming.h"

#include <chrono>

#include "core/json_tree.h"
#include "core/log.h"
#include "settings/api_keys_config.h"
#include "speaker_evidence/clock_evidence_request.h"
#include "speaker_evidence/model_receipt.h"
#include "speaker_naming/label_preparation.h"
#include "speaker_naming/naming_receipt.h"
#include "speaker_naming/server_route.h"
#include "storage/file_replace.h"

namespace quorvil::speaker_naming {
namespace {

using attribution::ArchiveClockEvidence;
using attribution::SpeakerAttribution;
using Named = std::optional<SpeakerAttribution>;

// Evidence that was loaded but is not bound counts as no evidence, so callers need a single test.
std::optional<ArchiveClockEvidence> load_attempt_evidence(const NamingRequest& request) {
  auto evidence = speaker_evidence::loaded_archive_clock_evidence(
      speaker_evidence::clock_evidence_request(request.attempt, request.data_dir));
  if (!evidence.bound()) return std::nullopt;
  return evidence;
}

// The model is rebuilt from the choices kept in the receipt, and the stored verdict is checked
// against it again. A receipt that no longer fits the evidence therefore gives nothing.
Named replay_receipt(const ArchiveClockEvidence& evidence, const std::filesystem::path& path,
                     const std::optional<std::vector<attribution::WordText>>& excerpts) {
  const auto receipt = speaker_evidence::read_model_receipt(path);
  if (!receipt) return std::nullopt;
  // Excerpts go in only if the receipt says they were used; otherwise the rebuilt model would
  // differ from the one that was answered.
  auto texts = receipt->use_excerpts ? excerpts : std::nullopt;
  const auto model = attribution::build_batch_speaker_model(evidence, attribution::batch_model_request(*receipt, std::move(texts)));
  if (!model) return std::nullopt;
  return attribution::check_batch_model_verdict(evidence, *model, *receipt);
}

storage::ModelReceipt receipt_of(const attribution::BatchSpeakerModel& model, std::vector<storage::Choice> assignments) {
  storage::ModelReceipt receipt = attribution::batch_model_receipt(model, std::move(assignments));
  receipt.zav = true;
  receipt.label_all_shared_mic_voices = true;
  return receipt;
}

// Used for the usage metrics alone, so a document that does not parse or has no "excerpts" array
// counts as 0 instead of failing the naming.
std::uint64_t excerpt_count(const std::string& document) {
  const auto root = core::parse_json_tree(document);
  if (!root || root->kind != core::JsonNode::Kind::Object) return 0;
  for (const auto& [key, value] : root->members) {
    if (key == "excerpts" && value.kind == core::JsonNode::Kind::Array) return value.elements.size();
  }
  return 0;
}

// Steps from the route check to the answer; the code of the first failure.
core::Task<ZavResult> ask_zav(const std::string& base, const std::string& token, const std::string& document,
                              ZavOptions options) {
  const CheckedRoute route = check_server_route(base, token, kZavRoutePath);
  if (route.check == RouteCheck::InvalidRoute) co_return core::fail("invalid_route");
  if (route.check == RouteCheck::Unavailable) co_return core::fail("approved_route_unavailable");
  co_return co_await request_zav_verdict(route.url, token, document, options);
}

}  // namespace

core::Result<std::optional<std::string>> desktop_token_for_evidence(std::optional<storage::UserId> evidence_account,
                                                                    const account::TokenStore& tokens) {
  std::optional<storage::UserId> signed_in;
  {
    const storage::ActiveAccountReadGuard guard;
    signed_in = guard.scope();
  }
  if (!signed_in) return std::unexpected(core::Error{std::string(kSignInNeeded), {}});
  // Evidence without an account is refused just like evidence of another account; it is not taken
  // to belong to whoever is signed in.
  if (!evidence_account || *evidence_account != *signed_in) {
    return std::unexpected(core::Error{std::string(kOtherAccountEvidence), {}});
  }
  return tokens.load();
}

core::Task<Named> run_automatic_speaker_naming(NamingRequest request, std::shared_ptr<const account::TokenStore> tokens,
                                               NamingOptions options) {
  const std::string& attempt_id = request.attempt.id;
  const std::optional<storage::UserId> account = request.attempt.account_id;
  const auto receipt_path = speaker_evidence::model_receipt_path(request.data_dir, attempt_id);
  if (!receipt_place_is_safe(request.data_dir, receipt_path)) co_return Named{};
  const auto evidence = load_attempt_evidence(request);
  if (!evidence) co_return Named{};
  // Claiming after the evidence check means an attempt with unbound evidence leaves no claim
  // behind. A taken claim ends the run here, before any token or network use.
  if (claim_receipt(receipt_path) == ReceiptClaim::Taken) co_return replay_receipt(*evidence, receipt_path, request.excerpt_source);
  const auto token = desktop_token_for_evidence(account, *tokens);
  if (!token || !*token) {
    core::log::warn(kNamingLogTarget, kSignInUnavailable);
    co_return Named{};
  }
  const auto base = settings::resolve_server_base_url();
  if (!base) co_return Named{};
  storage::Labels labels =
      co_await reconcile_participant_labels(prepare_participant_labels(*evidence), *base, **token, options.labels);
  // The label exchange may have suspended this task for seconds, long enough for an account
  // switch. Comparing again keeps the model from being sent under an account that is no longer
  // active.
  if (storage::active_account_scope() != account) co_return Named{};
  attribution::BatchModelRequest model_request{attribution::every_batch_model_option(), request.excerpt_source, {},
                                               std::move(labels)};
  const auto model = attribution::build_batch_speaker_model(*evidence, model_request);
  if (!model) co_return Named{};
  // The measured time covers the route check as well as the request, on a clock that wall-time
  // changes do not affect.
  const auto started = std::chrono::steady_clock::now();
  ZavResult answer = co_await ask_zav(*base, **token, model->document, options.zav);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (!answer) {
    core::log::warn(kNamingLogTarget, kFellBack, {{"category", answer.error().message}});
    co_return Named{};
  }
  // Only the assignments are moved out of the answer; its model name and token counts are still
  // read for the metrics below.
  const storage::ModelReceipt receipt = receipt_of(*model, std::move(answer->assignments));
  // The fresh verdict passes the same check a replay applies, and one that fails is not written to
  // the receipt.
  auto checked = attribution::check_batch_model_verdict(*evidence, *model, receipt);
  if (!checked) co_return Named{};
  const std::string bytes = serialize_naming_receipt(receipt);
  if (bytes.size() > kReceiptLimit) co_return Named{};
  // The claim is replaced whole: a crash leaves it empty or the whole receipt, never a part.
  if (!storage::write_file_durable(receipt_path, bytes)) co_return Named{};
  // Metrics come last and their write result is ignored: by now the receipt is stored, and a lost
  // metrics file must not cost the names.
  const storage::SpeakerAssignmentUsage usage{answer->model, "typesafe_choice", static_cast<std::uint64_t>(elapsed.count()),
                                              1, answer->input_tokens, answer->output_tokens, excerpt_count(model->document)};
  (void)storage::write_file_durable(model_metrics_path(request.data_dir, attempt_id),
                                    storage::serialize_speaker_assignment_usage(usage));
  co_return checked;
}

}  // namespace quorvil::speaker_naming
