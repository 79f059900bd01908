/*
 * Keeps artifacts on disk as one folder per id under a root, with one JSON file per version.
 * Writers build a record in memory, check its id, and publish the file under a name that must not
 * exist yet; superseding adds a higher number and leaves older files alone. The file names are the
 * only index: the latest version is found by scanning a folder, and listings scan each folder
 * under the root. Apart from the counter used for new ids, no state is held between calls.
 */
#include "artifacts/artifact_store.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "core/file_io.h"
#include "core/ids.h"
#include "core/json.h"
#include "core/publish_new_file.h"
#include "core/text.h"

namespace quorvil::artifacts {
namespace {

namespace fs = std::filesystem;
using Kind = ArtifactStoreError::Kind;

// Shared by the whole process, so two artifacts made in the same millisecond still get different
// ids, such as artifact-1700000000000-4 and artifact-1700000000000-5.
std::atomic<std::uint64_t> g_artifact_counter{0};

std::unexpected<ArtifactStoreError> store_error(Kind kind, std::string detail) {
  return std::unexpected(ArtifactStoreError{kind, std::move(detail)});
}

std::unexpected<ArtifactStoreError> io_error(std::error_code error) {
  return store_error(Kind::Io, fmt::format("{} (os error {})", error.message(), error.value()));
}

std::string path_text(const fs::path& path) { return core::sanitize_utf8(path.native()); }

// An id names one folder right under the root: not empty, not "." or "..", no "/" or NUL.
bool is_plain_component(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

// Uses lstat, so a dangling symbolic link also counts as an existing path.
bool path_exists(const fs::path& path) {
  struct stat status{};
  return ::lstat(path.c_str(), &status) == 0;
}

// "v" + digits (a leading "+" and zeros allowed) + ".json", fitting 32 unsigned bits.
std::optional<std::uint32_t> version_of_file_name(std::string_view name) {
  constexpr std::string_view kPrefix = "v";
  constexpr std::string_view kSuffix = ".json";
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  // For "v12.json", 8 characters less 1 for the prefix and 5 for the suffix leave the 2 digits
  // "12".
  auto digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the value is at most 32 bits wide before the next multiplication
    // and the 64-bit sum cannot overflow. "v4294967295.json" passes; "v4294967296.json" is refused
    // at its last digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// A clock set before 1970 gives 0, so ids and creation times carry no minus sign.
std::int64_t unix_millis_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return millis < 0 ? 0 : millis;
}

// The version appears complete and never replaces another (core/publish_new_file.h).
ArtifactResult<void> create_new_file(const fs::path& target, std::string_view bytes) {
  auto error = core::publish_new_file(target, std::nullopt, [&](int fd) { return core::write_all(fd, bytes); });
  // A name taken by another writer after the caller's own check is reported here as AlreadyExists,
  // not as a general I/O error.
  if (error == std::errc::file_exists) return store_error(Kind::AlreadyExists, path_text(target));
  if (error) return io_error(error);
  return {};
}

// Rust-style debug quoting: the text in double quotes, with quotes, backslashes and control
// characters escaped.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// The text of a version file. The payload, which may hold megabytes (a changed file's text
// before and after), is lent to the JSON form while it is written instead of copied into it,
// and given back whatever the writing answers.
ArtifactResult<std::string> version_text(Artifact& artifact) {
  // Leaves null in the artifact, so the conversion below copies a null instead of the large
  // payload.
  core::Json payload = std::exchange(artifact.payload, core::Json());
  core::Json json;
  ArtifactResult<std::string> text;
  try {
    json = artifact_to_json(artifact);
    json["payload"] = std::move(payload);
    text = core::to_pretty_json(json);
  } catch (const core::Json::exception& e) {
    text = store_error(Kind::Json, e.what());
  }
  // Where the payload is now depends on how far the writing got. If the conversion threw, `json`
  // is still null and the local variable holds the payload; if it succeeded, the payload sits in
  // the JSON object, even when producing the text failed. Callers such as `create_artifact` return
  // the artifact afterwards and need it whole.
  artifact.payload = json.is_object() ? std::move(json["payload"]) : std::move(payload);
  return text;
}

// The version numbers the artifact's folder names, ascending, each once; none when the folder
// is missing.
ArtifactResult<std::vector<std::uint32_t>> stored_versions(const fs::path& root, std::string_view id) {
  std::vector<std::uint32_t> versions;
  // An id that cannot name a folder has no versions; it is not an error here.
  if (!is_plain_component(id)) return versions;
  auto folder = root / std::string(id);
  struct stat status{};
  if (::stat(folder.c_str(), &status) != 0) return versions;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return io_error(error);
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    auto version = version_of_file_name(core::sanitize_utf8(entries->path().filename().native()));
    if (version) versions.push_back(*version);
  }
  // A failed increment also turns the iterator into the end iterator, so the loop stops as if
  // finished. Without this test a partly read folder would pass for a complete one, and the
  // highest version could be missed.
  if (error) return io_error(error);
  std::sort(versions.begin(), versions.end());
  // Two names can give one number, as "v7.json" and "v007.json" do. Sorting must come first,
  // because `unique` drops only neighbouring duplicates.
  versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
  return versions;
}

}  // namespace

// Paths and ids are quoted, while the Io and Json messages are inserted as they are.
std::string ArtifactStoreError::display() const {
  switch (kind) {
    case Kind::Io: return "Io(" + detail + ")";
    case Kind::Json: return "Json(" + detail + ")";
    case Kind::NotFound: return "NotFound(" + debug_quoted(detail) + ")";
    case Kind::AlreadyExists: return "AlreadyExists(" + debug_quoted(detail) + ")";
  }
  return detail;
}

fs::path artifact_version_path(const fs::path& root, std::string_view id, std::uint32_t version) {
  return root / std::string(id) / fmt::format("v{}.json", version);
}

std::string unix_millis_string() { return std::to_string(unix_millis_now()); }

namespace {

// Writes the version, lending it the payload (see version_text).
ArtifactResult<void> write_version(const fs::path& root, Artifact& artifact) {
  std::error_code error;
  fs::create_directories(root, error);
  if (error) return io_error(error);
  // The id must pass before it is joined to the root; an id such as "../x" would otherwise create
  // a folder outside it.
  if (!is_plain_component(artifact.id)) {
    return store_error(Kind::Io, fmt::format("invalid artifact id {}", debug_quoted(artifact.id)));
  }
  fs::create_directories(root / artifact.id, error);
  if (error) return io_error(error);
  auto path = artifact_version_path(root, artifact.id, artifact.version);
  // This early test saves building the text for a version that exists. It does not reserve the
  // name: the publishing step settles which of two simultaneous writers succeeds.
  if (path_exists(path)) return store_error(Kind::AlreadyExists, path_text(path));
  auto text = version_text(artifact);
  if (!text) return std::unexpected(text.error());
  return create_new_file(path, *text);
}

}  // namespace

// Starts an artifact at version 1 with no parent. The record is returned only once its file is
// written, and it includes the payload that was lent for the writing.
ArtifactResult<Artifact> create_artifact(const fs::path& root, NewArtifact request) {
  const std::uint64_t number = g_artifact_counter.fetch_add(1);
  Artifact artifact;
  artifact.id = fmt::format("artifact-{}-{}", unix_millis_now(), number);
  artifact.workspace_id = std::move(request.workspace_id);
  artifact.type = request.type;
  artifact.version = 1;
  artifact.created_by = request.created_by;
  artifact.created_at = unix_millis_string();
  artifact.inputs = std::move(request.inputs);
  artifact.payload = std::move(request.payload);
  artifact.metadata = std::move(request.metadata);
  auto written = write_version(root, artifact);
  if (!written) return std::unexpected(written.error());
  return artifact;
}

ArtifactResult<void> write_artifact_version(const fs::path& root, const Artifact& artifact) {
  // Writing takes the payload out for a while, so a const artifact has to be copied first, payload
  // included.
  Artifact written = artifact;
  return write_version(root, written);
}

ArtifactResult<Artifact> read_artifact_version(const fs::path& root, std::string_view id, std::uint32_t version) {
  auto path = artifact_version_path(root, id, version);
  struct stat status{};
  // The id test comes first, so a bad id is answered with NotFound without touching the disk.
  if (!is_plain_component(id) || ::stat(path.c_str(), &status) != 0) {
    return store_error(Kind::NotFound, path_text(path));
  }
  auto text = core::read_text_file(path);
  if (!text) return store_error(Kind::Io, text.error().message);
  // Checked before parsing, so badly encoded bytes are reported as Io and only malformed records
  // as Json.
  if (!core::is_valid_utf8(*text)) return store_error(Kind::Io, "stream did not contain valid UTF-8");
  auto parsed = parse_artifact(*text);
  if (!parsed) return store_error(Kind::Json, parsed.error().message);
  return std::move(*parsed);
}

ArtifactResult<Artifact> get_artifact(const fs::path& root, std::string_view id,
                                      std::optional<std::uint32_t> version) {
  if (version) return read_artifact_version(root, id, *version);
  auto latest = latest_artifact_version(root, id);
  if (!latest) return std::unexpected(latest.error());
  // The detail is the bare id here, whereas a missing numbered version reports its path.
  if (!*latest) return store_error(Kind::NotFound, std::string(id));
  return read_artifact_version(root, id, **latest);
}

// Loads the newest record as the base for the next one, so it fails when that record is missing or
// unreadable. A caller that already holds the record can use the other overload and save the read.
ArtifactResult<Artifact> supersede_artifact(const fs::path& root, const SupersedeArtifactRequest& request) {
  auto latest = get_artifact(root, request.id);
  if (!latest) return std::unexpected(latest.error());
  return supersede_artifact(root, request, std::move(*latest));
}

ArtifactResult<Artifact> supersede_artifact(const fs::path& root, const SupersedeArtifactRequest& request,
                                            Artifact latest) {
  // The new number comes from the folder, not from `latest.version`. If the caller's record is
  // version 3 and the folder has reached 5, the new one is 6. With no stored version, `present` is
  // 0 and the new one is 1.
  auto highest = latest_artifact_version(root, request.id);
  if (!highest) return std::unexpected(highest.error());
  const std::uint32_t present = highest->value_or(0);
  // Adding 1 to the largest 32-bit number would wrap round to 0.
  if (present == 0xFFFFFFFFu) return store_error(Kind::Io, fmt::format("no version number is left after {}", present));
  Artifact next = std::move(latest);
  next.version = present + 1;
  // The id stays the same across versions, so the parent is named by the artifact's own id.
  next.parent_id = next.id;
  next.created_by = request.created_by;
  next.created_at = unix_millis_string();
  next.status = ArtifactStatus::Valid;
  next.frozen = false;
  // Inputs are carried over unless the request gives new ones; payload and metadata are replaced
  // in any case. Workspace, type and outputs stay as they were in `latest`.
  if (request.inputs) next.inputs = *request.inputs;
  next.payload = request.payload;
  next.metadata = request.metadata;
  // Two callers superseding the same version can pick the same number. The later one gets
  // AlreadyExists, and no retry is made here.
  auto written = write_version(root, next);
  if (!written) return std::unexpected(written.error());
  return next;
}

// An artifact without versions gives a successful result holding nullopt, so callers must test the
// result first and then the optional inside it.
ArtifactResult<std::optional<std::uint32_t>> latest_artifact_version(const fs::path& root, std::string_view id) {
  auto versions = stored_versions(root, id);
  if (!versions) return std::unexpected(versions.error());
  if (versions->empty()) return std::optional<std::uint32_t>{};
  return std::optional<std::uint32_t>{versions->back()};
}

ArtifactResult<ArtifactListing> list_artifacts(const fs::path& root) {
  std::error_code error;
  fs::create_directories(root, error);
  if (error) return io_error(error);
  fs::directory_iterator entries(root, error);
  if (error) return io_error(error);
  ArtifactListing listing;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    struct stat status{};
    // stat follows links, so a link to a folder is listed; entries that vanish during the scan and
    // plain files are skipped.
    if (::stat(entries->path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    auto name = entries->path().filename().native();
    auto versions = stored_versions(root, name);
    // A folder that cannot be scanned fails the whole listing, while a newest record that cannot
    // be read only goes to `unreadable`.
    if (!versions) return std::unexpected(versions.error());
    if (versions->empty()) continue;
    auto record = read_artifact_version(root, name, versions->back());
    if (record) {
      listing.artifacts.push_back(std::move(*record));
      continue;
    }
    // Older numbers that no entry names cannot read, so only the named ones are tried.
    UnreadableArtifact unreadable{.artifact_id = core::sanitize_utf8(name)};
    // Looks back for a readable record that tells the workspace and type. With versions 1, 2 and
    // 5, where 5 has just failed, it tries 2 and then 1; if neither reads, both fields keep their
    // defaults.
    for (auto older = versions->rbegin() + 1; older != versions->rend(); ++older) {
      // The numbers are unique and descend here, so nothing can follow 0.
      if (*older == 0) break;
      auto earlier = read_artifact_version(root, name, *older);
      if (!earlier) continue;
      unreadable.workspace_id = earlier->workspace_id;
      unreadable.type = earlier->type;
      break;
    }
    listing.unreadable.push_back(std::move(unreadable));
  }
  if (error) return io_error(error);
  return listing;
}

std::optional<Artifact> find_latest_artifact(const std::filesystem::path& root, std::string_view workspace_id,
                                             ArtifactType type) {
  auto listing = list_artifacts(root);
  // A failed listing looks the same to the caller as no match, and artifacts in `unreadable` are
  // not considered.
  if (!listing) return std::nullopt;
  std::optional<Artifact> latest;
  for (auto& artifact : listing->artifacts) {
    if (artifact.type != type || artifact.workspace_id != workspace_id) continue;
    // Compares version numbers across different artifacts, not creation times: one at version 3
    // wins over a newer one at version 1. On a tie the one listed later wins, and the directory
    // order behind the listing is unspecified.
    if (!latest || artifact.version >= latest->version) latest = std::move(artifact);
  }
  return latest;
}

}  // namespace quorvil::artifacts
