/*
 * Holds the state that jobs of one scope share. The account key and document change under one
 * mutex and are returned as copies, so no caller keeps a reference into guarded fields; the run id
 * is const and needs no lock.
 */
#include "model_jobs/model_job_scope.h"

#include "core/ids.h"

namespace quorvil::model_jobs {

ModelJobScope::ModelJobScope(std::optional<std::string> account_storage_scope_id)
    : m_run_id(core::new_uuid()), m_account_storage_scope_id(std::move(account_storage_scope_id)) {}

std::string ModelJobScope::claim_account_key(const std::string& key) {
  std::lock_guard lock(m_mutex);
  // The first key wins: after A, claiming B still returns A, and fetch_job_profiles reads that
  // mismatch as a changed account.
  if (!m_account_key) m_account_key = key;
  return *m_account_key;
}

std::optional<std::string> ModelJobScope::account_key() const {
  std::lock_guard lock(m_mutex);
  return m_account_key;
}

SharedJobProfiles ModelJobScope::document() const {
  std::lock_guard lock(m_mutex);
  return m_document;
}

void ModelJobScope::store_document(SharedJobProfiles document) {
  std::lock_guard lock(m_mutex);
  m_document = std::move(document);
}

namespace scope_detail {

const core::TaskLocal<ModelJobScope>& scope_slot() {
  static const core::TaskLocal<ModelJobScope> slot;
  return slot;
}

}  // namespace scope_detail

std::shared_ptr<ModelJobScope> current_model_job_scope() { return scope_detail::scope_slot().get(); }

}  // namespace quorvil::model_jobs
