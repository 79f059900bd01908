#include "core/environment.h"

#include <cstdlib>
#include <mutex>

extern char** environ;

namespace quorvil::core {
namespace {

std::mutex& environment_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::vector<std::string> environment_entries() {
  std::lock_guard lock(environment_mutex());
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::optional<std::string> environment_variable(std::string_view name) {
  const std::string key(name);
  std::lock_guard lock(environment_mutex());
  const char* value = std::getenv(key.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> take_environment_variable(std::string_view name) {
  const std::string key(name);
  std::lock_guard lock(environment_mutex());
  const char* value = std::getenv(key.c_str());
  if (!value) return std::nullopt;
  std::string taken(value);
  ::unsetenv(key.c_str());
  return taken;
}

bool set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  std::lock_guard lock(environment_mutex());
  return (value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str())) == 0;
}

bool clear_environment() {
  std::lock_guard lock(environment_mutex());
  std::vector<std::string> names;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    names.emplace_back(text.substr(0, text.find('=')));
  }
  bool cleared = true;
  for (const std::string& name : names) cleared = ::unsetenv(name.c_str()) == 0 && cleared;
  return cleared;
}

}  // namespace quorvil::core
