/*
 * Keeps secrets in one JSON file, as an object of services that each hold an object of accounts.
 * Each call reads and checks the whole file again, and a change writes all of it back. The mutex
 * keeps the read, the change and the write together among threads that share the store.
 */
#include "platform/secrets/linux/file_secret_store.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/replace_file.h"

namespace quorvil::platform {
namespace {

constexpr mode_t kFileMode = 0600;
constexpr auto kFolderPermissions = std::filesystem::perms::owner_all;

// The secrets by service, then account; an absent file holds none.
core::Result<core::Json> read_secrets(const std::filesystem::path& file) {
  std::error_code ec;
  // Looks at the link itself, so a link whose target is missing does not pass for an empty store.
  auto status = std::filesystem::symlink_status(file, ec);
  if (status.type() == std::filesystem::file_type::not_found) return core::Json::object();
  auto text = core::read_text_file(file);
  if (!text) return core::fail(fmt::format("cannot read the secret file {}", file.string()));
  auto parsed = core::parse_json(*text);
  if (!parsed || !parsed->is_object()) return core::fail(fmt::format("the secret file {} is damaged", file.string()));
  // The shape is checked in full here because the callers index and convert without checks, and
  // the JSON library throws on a wrong type. An error also keeps save() from replacing a damaged
  // file with a nearly empty one.
  for (const auto& [service, accounts] : parsed->items()) {
    if (!accounts.is_object()) return core::fail(fmt::format("the secret file {} is damaged", file.string()));
    for (const auto& [account, secret] : accounts.items()) {
      if (!secret.is_string()) return core::fail(fmt::format("the secret file {} is damaged", file.string()));
    }
  }
  return parsed;
}

core::Status write_secrets(const std::filesystem::path& file, const core::Json& secrets) {
  std::error_code ec;
  auto folder = file.parent_path();
  // Only a folder made here has its permissions set; an existing one keeps its own.
  if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return core::fail(fmt::format("cannot create {}: {}", folder.string(), ec.message()));
    std::filesystem::permissions(folder, kFolderPermissions, ec);
  }
  if (auto written = core::replace_file(file, core::to_pretty_json(secrets), kFileMode); !written) {
    return core::fail(fmt::format("cannot write the secret file {}: {}", file.string(), written.error().message));
  }
  return core::ok();
}

}  // namespace

core::Result<std::optional<std::string>> FileSecretStore::load(std::string_view service, std::string_view account) {
  std::lock_guard lock(m_mutex);
  auto secrets = QV_TRY(read_secrets(m_file));
  auto by_service = secrets.find(std::string(service));
  if (by_service == secrets.end()) return std::optional<std::string>();
  auto secret = by_service->find(std::string(account));
  if (secret == by_service->end()) return std::optional<std::string>();
  return std::optional<std::string>(secret->get<std::string>());
}

core::Status FileSecretStore::save(std::string_view service, std::string_view account, std::string_view secret) {
  std::lock_guard lock(m_mutex);
  auto secrets = QV_TRY(read_secrets(m_file));
  // Indexing creates the service and the account when they are missing and replaces an earlier
  // secret.
  secrets[std::string(service)][std::string(account)] = std::string(secret);
  return write_secrets(m_file, secrets);
}

core::Status FileSecretStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(m_mutex);
  auto secrets = QV_TRY(read_secrets(m_file));
  auto by_service = secrets.find(std::string(service));
  // Nothing to remove is a success, and the file is not written.
  if (by_service == secrets.end() || !by_service->contains(std::string(account))) return core::ok();
  by_service->erase(std::string(account));
  // A service goes with its last account: removing b from {"a": {"b": "x"}} leaves {}, not {"a":
  // {}}.
  if (by_service->empty()) secrets.erase(std::string(service));
  return write_secrets(m_file, secrets);
}

}  // namespace quorvil::platform
