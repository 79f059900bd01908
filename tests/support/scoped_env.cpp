/*
 * Saves a variable's value before changing it and puts the values back in reverse, so a variable
 * set twice ends with its first value.
 */
#include "support/scoped_env.h"

#include "core/environment.h"

namespace quorvil::testing {

ScopedEnv::~ScopedEnv() {
  for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) core::set_environment_variable(it->first, it->second);
}

ScopedEnv& ScopedEnv::set(const std::string& name, std::optional<std::string> value) {
  m_saved.emplace_back(name, core::environment_variable(name));
  core::set_environment_variable(name, value);
  return *this;
}

}  // namespace quorvil::testing
