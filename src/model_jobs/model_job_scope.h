// The model-job scope: the jobs of one user action share one processing run id, one account
// key and one fetched job-profile document. The scope belongs to the task that runs the
// action: code anywhere inside it finds the scope without its being passed along, nested
// wrappers share the outermost scope, and tasks that the action spawns get none.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/async_lock.h"
#include "core/runtime.h"
#include "core/task_local.h"
#include "sidecars/job_profiles.h"

namespace quorvil::model_jobs {

// A fetched document with the account key it was fetched under (the normalised server
// address + ":" + the lower-case hex SHA-256 of the token). Never changed once made.
struct AccountJobProfiles {
  std::string account_key;
  sidecars::JobProfileDocument document;
};
using SharedJobProfiles = std::shared_ptr<const AccountJobProfiles>;

class ModelJobScope {
 public:
  explicit ModelJobScope(std::optional<std::string> account_storage_scope_id);
  ModelJobScope(const ModelJobScope&) = delete;
  ModelJobScope& operator=(const ModelJobScope&) = delete;

  // A random version-4 UUID, hyphenated lower case.
  const std::string& run_id() const { return m_run_id; }
  const std::optional<std::string>& account_storage_scope_id() const { return m_account_storage_scope_id; }

  // The first call sets the account key; every call answers the key the scope holds.
  std::string claim_account_key(const std::string& key);
  std::optional<std::string> account_key() const;

  // The document once one was stored.
  SharedJobProfiles document() const;
  void store_document(SharedJobProfiles document);
  // One initialiser of the document at a time.
  core::AsyncMutex& document_gate() { return m_document_gate; }

 private:
  const std::string m_run_id;
  const std::optional<std::string> m_account_storage_scope_id;
  mutable std::mutex m_mutex;
  std::optional<std::string> m_account_key;
  SharedJobProfiles m_document;
  core::AsyncMutex m_document_gate;
};

// The scope of the running task, or null.
std::shared_ptr<ModelJobScope> current_model_job_scope();

namespace scope_detail {
const core::TaskLocal<ModelJobScope>& scope_slot();
}

// Runs `task` inside a model-job scope: the running task's scope when it has one when the
// wrapper starts (the given account storage scope id is then dropped), otherwise a new one.
template <class R>
core::Task<R> run_in_model_job_scope(std::optional<std::string> account_storage_scope_id, core::Task<R> task) {
  if (current_model_job_scope()) co_return co_await std::move(task);
  auto scope = std::make_shared<ModelJobScope>(std::move(account_storage_scope_id));
  auto scoped = scope_detail::scope_slot().run_with(std::move(scope), std::move(task));
  co_return co_await std::move(scoped);
}

}  // namespace quorvil::model_jobs
