/*
 * Moves files to new names by linking first and unlinking later, so the content keeps a name
 * throughout and an existing target is not overwritten. For custom templates the catalogue is
 * saved between the two steps. A run that stops after linking or after saving therefore leaves
 * both names, and the next run recognises them as one file and goes on from there.
 */
#include "templates/template_migrations.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "templates/summary_template_store.h"
#include "templates/template_files.h"

namespace quorvil::templates {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMigrationLog = "summary_template";

void migrate_one_builtin_name(const fs::path& current, const fs::path& legacy) {
  if (::link(legacy.c_str(), current.c_str()) != 0) {
    // No legacy file, or a current one already present: both are ordinary outcomes and are not
    // logged.
    if (errno == ENOENT || errno == EEXIST) return;
    core::log::warn(kMigrationLog, "Could not rename the summary template file", {{"error", std::strerror(errno)}});
    return;
  }
  if (::unlink(legacy.c_str()) != 0)
    core::log::warn(kMigrationLog, "Could not retire the legacy summary template name", {{"error", std::strerror(errno)}});
}

// symlink_status looks at the entry itself, so a link to a regular file does not count.
bool is_regular_id_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error)) && !error;
}

// The names of the folder's regular files (links not followed), read in one listing instead of
// one look per template: an account with a hundred templates opens its store on every
// template command.
std::unordered_set<std::string> regular_file_names(const fs::path& folder) {
  std::unordered_set<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  // A folder that cannot be opened gives an empty set, and the custom migration then finds nothing
  // to move.
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing.get())) {
    // Some file systems do not fill in d_type; only their entries cost a separate look.
    const bool regular =
        entry->d_type == DT_UNKNOWN ? is_regular_id_file(folder / entry->d_name) : entry->d_type == DT_REG;
    if (regular) names.emplace(entry->d_name);
  }
  return names;
}

}  // namespace

void migrate_builtin_template_names(const fs::path& anchor) {
  const fs::path folder = anchor.parent_path();
  migrate_one_builtin_name(anchor, folder / kLegacyClassicTemplateFileName);
  migrate_one_builtin_name(folder / kTopicTemplateFileName, folder / kLegacyTopicTemplateFileName);
}

core::Result<SummaryTemplates> migrate_custom_template_filenames(const fs::path& anchor) {
  SummaryTemplates templates = QV_TRY(load_summary_templates(anchor));
  std::map<std::string, int> shared_names;
  // Counts each name without regard to case over all templates, moved or not. If two entries give
  // "Notes.md" and "notes.md", the count is 2 and neither is newly linked.
  for (const CustomTemplate& entry : templates.custom)
    if (auto name = custom_template_file_name(entry.name)) ++shared_names[core::to_lower_unicode(*name)];

  const fs::path folder = anchor.parent_path() / kCustomTemplatesDirName;
  const auto regular_files = regular_file_names(folder);
  std::vector<std::pair<fs::path, fs::path>> to_retire;
  bool changed = false;
  for (CustomTemplate& entry : templates.custom) {
    // Without an id file there is nothing to move, as after a completed migration.
    if (!regular_files.contains(entry.id + ".md")) continue;
    const auto name = custom_template_file_name(entry.name);
    const fs::path id_file = custom_template_uuid_path(entry, anchor);
    if (!name) continue;
    // A template named like its own id file would have source and target in one; the retiring loop
    // would see the same file and unlink its only name.
    if (core::to_lower_ascii(*name) == core::to_lower_ascii(id_file.filename().string())) continue;
    const fs::path target = folder / *name;
    // The flag was saved earlier, so only the retiring may still be due.
    if (entry.named_file) {
      to_retire.emplace_back(id_file, target);
      continue;
    }
    if (shared_names[core::to_lower_unicode(*name)] != 1) continue;
    bool linked = ::link(id_file.c_str(), target.c_str()) == 0;
    // The target may be this very file, linked by a run that stopped before saving; then the work
    // continues. A different file stays, and the entry keeps using its id file.
    if (!linked && errno == EEXIST) {
      auto same = is_same_file(id_file, target);
      linked = same && *same;
    } else if (!linked) {
      core::log::warn(kMigrationLog, "Could not rename a custom summary template", {{"error", std::strerror(errno)}});
    }
    if (!linked) continue;
    entry.named_file = true;
    changed = true;
    to_retire.emplace_back(id_file, target);
  }
  // Saved before anything is unlinked: if this fails, the stored catalogue's id files are all
  // still there.
  if (changed) QV_TRY(save_summary_templates(anchor, templates));
  for (const auto& [id_file, target] : to_retire) {
    // Checked again just before the unlink, since an entry flagged earlier may have a missing or
    // different target; the id file is then kept.
    auto same = is_same_file(id_file, target);
    if (!same || !*same) continue;
    if (::unlink(id_file.c_str()) != 0)
      core::log::warn(kMigrationLog, "Could not retire the old custom summary template filename",
                      {{"error", std::strerror(errno)}});
  }
  return templates;
}

}  // namespace quorvil::templates
