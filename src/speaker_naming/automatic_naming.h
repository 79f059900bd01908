// The automatic naming of a committed batch attempt's speakers: the attempt's evidence is
// loaded, the receipt claimed, the roster labels cleaned, the pseudonymous model put to the
// product server's assignment route once, and its checked verdict kept in the receipt. A
// later run for the attempt replays the receipt without any call. Every failure gives
// nothing, and the commit keeps the names the engine made locally.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/token_store.h"
#include "attribution/batch_model.h"
#include "attribution/speaker_attribution.h"
#include "core/error.h"
#include "core/runtime.h"
#include "speaker_naming/label_exchange.h"
#include "speaker_naming/zav_exchange.h"
#include "storage/account_scope.h"
#include "storage/batch_attempt_record.h"

namespace quorvil::speaker_naming {

inline constexpr std::string_view kSignInNeeded = "Sign in to access meeting handoffs";
inline constexpr std::string_view kOtherAccountEvidence = "Speaker evidence belongs to another account";
inline constexpr std::string_view kSignInUnavailable = "Zav speaker assignment unavailable: desktop sign-in unavailable";
inline constexpr std::string_view kFellBack = "Zav speaker assignment fell back to local naming";

struct NamingRequest {
  storage::BatchAttemptRecord attempt;  // its account is the session's owner
  std::filesystem::path data_dir;       // holds "batch-attempts"
  std::optional<std::vector<attribution::WordText>> excerpt_source;
};

struct NamingOptions {
  LabelExchangeOptions labels;
  ZavOptions zav;
};

// The sign-in token for evidence of `evidence_account`, read with the active account scope's
// read lock held; none when no token is stored.
core::Result<std::optional<std::string>> desktop_token_for_evidence(std::optional<storage::UserId> evidence_account,
                                                                    const account::TokenStore& tokens);

core::Task<std::optional<attribution::SpeakerAttribution>> run_automatic_speaker_naming(
    NamingRequest request, std::shared_ptr<const account::TokenStore> tokens, NamingOptions options = {});

}  // namespace quorvil::speaker_naming
