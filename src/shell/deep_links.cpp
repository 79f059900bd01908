/*
 * Picks the links of registered schemes out of command lines. Arguments of the first launch are
 * filtered once and kept for current(); those of later launches go straight to the listener as a
 * JSON array. Both paths use links_in, and one mutex guards the schemes, the kept links and the
 * listener.
 */
#include "shell/deep_links.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "core/json.h"

namespace quorvil::shell {
namespace {

// The scheme of an absolute URL ("quorvil" of "quorvil://share/..."), or empty.
std::string_view scheme_of(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  auto scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  return scheme;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> DeepLinks::links_in(const std::vector<std::string>& args,
                                             const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (const auto& arg : args) {
    auto scheme = scheme_of(arg);
    if (scheme.empty()) continue;
    for (const auto& wanted : schemes) {
      if (equal_ignoring_case(scheme, wanted)) {
        links.push_back(arg);
        // Stops at the first match, so a scheme listed twice does not duplicate the link.
        break;
      }
    }
  }
  return links;
}

void DeepLinks::set_schemes(std::vector<std::string> schemes) {
  std::lock_guard lock(m_mutex);
  m_schemes = std::move(schemes);
}

void DeepLinks::set_launch_arguments(const std::vector<std::string>& args) {
  std::lock_guard lock(m_mutex);
  // Filters with the schemes known now, so set_schemes has to come first; setting them later does
  // not filter these arguments again.
  m_launch_links = links_in(args, m_schemes);
}

core::Result<std::vector<std::string>> DeepLinks::current() const {
  std::lock_guard lock(m_mutex);
  return m_launch_links;
}

void DeepLinks::listen(Listener listener) {
  std::lock_guard lock(m_mutex);
  m_listener = std::move(listener);
}

void DeepLinks::receive_arguments(const std::vector<std::string>& args) {
  Listener listener;
  std::vector<std::string> links;
  {
    std::lock_guard lock(m_mutex);
    links = links_in(args, m_schemes);
    listener = m_listener;
  }
  if (links.empty() || !listener) return;
  core::Json payload = core::Json::array();
  for (const auto& link : links) payload.push_back(link);
  // Called on a copy after the lock is released: a listener that calls back into this object would
  // otherwise block on the mutex.
  listener(core::to_compact_json(payload));
}

}  // namespace quorvil::shell
