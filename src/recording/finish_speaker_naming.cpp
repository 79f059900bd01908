/*
 * Builds the speaker namer around the app's token store; when the state or the store is missing,
 * it falls back to the namer that does nothing.
 */
#include "recording/finish_speaker_naming.h"

#include <memory>
#include <utility>

#include "account/auth_state.h"
#include "speaker_naming/batch_naming.h"

namespace quorvil::recording {

speaker_evidence::BatchSpeakerNamer app_batch_speaker_namer(const host::AppHandle& app) {
  auto auth = app.states ? app.states->try_state<account::AuthState>() : nullptr;
  if (!auth || !auth->token_store) return speaker_evidence::no_batch_speaker_namer();
  std::shared_ptr<const account::TokenStore> tokens = auth->token_store;
  // The closure shares ownership of the store, so the namer can outlive `auth`.
  return [tokens = std::move(tokens)](speaker_evidence::BatchNamingRequest request) {
    return speaker_naming::assign_batch_speaker_names(std::move(request), tokens);
  };
}

}  // namespace quorvil::recording
