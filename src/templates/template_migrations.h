// Moving an account's template files from older names to the current ones. Both run under
// summary_template_lock() before the store is read; a file that cannot be moved is logged
// and left for the next run.
#pragma once

#include <filesystem>

#include "core/error.h"
#include "templates/template_catalogue.h"

namespace quorvil::templates {

// "summary-template.md" and "summary-template-by-topic.md" linked to their current names and
// retired; a legacy file beside an existing current one stays.
void migrate_builtin_template_names(const std::filesystem::path& anchor);

// Each custom template's id file linked to its name file, `named_file` saved, then the id file
// removed. Answers the catalogue as it stands after; fails only when it cannot be read or saved
// (nothing is retired then).
core::Result<SummaryTemplates> migrate_custom_template_filenames(const std::filesystem::path& anchor);

}  // namespace quorvil::templates
