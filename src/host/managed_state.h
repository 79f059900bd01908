// The managed state objects: one shared object per type, registered before the shell runs
// and looked up by type from commands and tasks for the life of the process.
#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "core/error.h"
#include "host/app_tasks.h"

namespace quorvil::host {

// The readable name of a type, e.g. "quorvil::app::SettingsState".
std::string demangled_type_name(const std::type_info& type);

template <class T>
std::string state_type_name() {
  return demangled_type_name(typeid(T));
}

class StateRegistry {
 public:
  StateRegistry() = default;
  StateRegistry(const StateRegistry&) = delete;
  StateRegistry& operator=(const StateRegistry&) = delete;
  // Closes the application's task scope first (AppTasks::close): every task that may still use
  // the state, or the shell, ends before either goes, which is why an owner of both declares the
  // shell first.
  ~StateRegistry();

  // The application's task scope (see AppTasks).
  AppTasks& tasks() { return m_tasks; }
  const AppTasks& tasks() const { return m_tasks; }

  // Registers `state`; fails with "state for type '<name>' is already being managed" when
  // the type has one.
  template <class T>
  core::Status try_manage(std::shared_ptr<T> state) {
    std::unique_lock lock(m_mutex);
    auto [it, inserted] = m_states.try_emplace(std::type_index(typeid(T)), std::move(state));
    if (!inserted) return core::fail(already_managed_message(state_type_name<T>()));
    return core::ok();
  }

  // As try_manage, but a second registration stops the process: it is a programming error
  // in the start-up sequence.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    if (auto status = try_manage(std::move(state)); !status) fatal_registration(status.error().message);
  }

  // The state, or null when the type was never registered.
  template <class T>
  std::shared_ptr<T> try_state() const {
    std::shared_lock lock(m_mutex);
    auto it = m_states.find(std::type_index(typeid(T)));
    if (it == m_states.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  // The state; a lookup before registration aborts with "state() called before manage()
  // for <name>".
  template <class T>
  T& state() const {
    auto found = try_state<T>();
    if (!found) fatal_lookup(state_type_name<T>());
    return *found;
  }

  static std::string already_managed_message(const std::string& type_name);
  static std::string not_managed_message(const std::string& type_name);

 private:
  [[noreturn]] static void fatal_registration(const std::string& message);
  [[noreturn]] static void fatal_lookup(const std::string& type_name);

  mutable std::shared_mutex m_mutex;
  std::unordered_map<std::type_index, std::any> m_states;
  AppTasks m_tasks;
};

}  // namespace quorvil::host
