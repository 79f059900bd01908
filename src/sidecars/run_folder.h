// The temporary folder of one run of a sidecar: the agent server unpacks a library of several
// megabytes into its temporary folder at every start and never removes it, so each run gets a
// folder of its own as its TMPDIR, removed when the run has ended. While its run lasts the
// folder is held through a lock on a file in it, which the system lets go when the holding
// program ends however it ends: a later start removes the folders nobody holds any more.
#pragma once

#include <filesystem>
#include <optional>

#include "core/error.h"
#include "core/file_io.h"
#include "core/private_dir.h"

namespace quorvil::sidecars {

struct RunFolder {
  core::PrivateDir folder;
  core::UniqueFd hold;  // released before the folder goes

  const std::filesystem::path& path() const { return folder.path(); }
};

// A fresh private folder (0700) "run-<random>" below `parent`, held by this process, after the
// folders there that nobody holds were removed. Fails with the folder's and the system's
// words when it cannot be made or held.
core::Result<RunFolder> make_run_folder(const std::filesystem::path& parent);

// Removes the run folders below `parent` whose holder has ended without removing them.
void remove_abandoned_run_folders(const std::filesystem::path& parent);

}  // namespace quorvil::sidecars
