/*
 * Supplies the parts of the state registry that need no template: readable type names, its
 * messages, the two fatal exits and the closing of the task scope.
 */
#include "host/managed_state.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "core/fatal.h"

namespace quorvil::host {

std::string demangled_type_name(const std::type_info& type) {
  int status = 0;
  // The demangler allocates the name with malloc, hence the free below, which accepts null when
  // demangling failed.
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = (status == 0 && name) ? name : type.name();
  std::free(name);
  return out;
}

// The destructor body runs before any member is destroyed, so the state map is still whole while
// tasks end.
StateRegistry::~StateRegistry() { m_tasks.close(); }

std::string StateRegistry::already_managed_message(const std::string& type_name) {
  return fmt::format("state for type '{}' is already being managed", type_name);
}

std::string StateRegistry::not_managed_message(const std::string& type_name) {
  return fmt::format("state() called before manage() for {}", type_name);
}

void StateRegistry::fatal_registration(const std::string& message) { core::fatal_error(message); }

void StateRegistry::fatal_lookup(const std::string& type_name) {
  std::fprintf(stderr, "%s\n", not_managed_message(type_name).c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace quorvil::host
