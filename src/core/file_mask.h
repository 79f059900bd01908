// The file-creation mask. The program's own files are its user's alone: from the start of the
// process every file it makes is created 0600 and every folder 0700 (mask 077), and the
// processes it starts for its own work inherit that. What it writes or starts for the person
// outside its own folders (the desktop's entries, the programs the desktop opens a file or a
// link in) keeps the mask the person started the program with.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace quorvil::core {

inline constexpr mode_t kPrivateFileMask = 077;

// Remembers the mask in force and puts 077 in its place. Called once, before any write and
// before any other thread runs; a later call changes nothing.
void adopt_private_file_mask();

// The mask the person started the program with: the one `adopt_private_file_mask` replaced,
// or the process's own while it has not run.
mode_t person_file_mask();

// A new file's and a new folder's mode under the person's mask (0644 and 0755 under 022).
mode_t person_file_mode();
mode_t person_folder_mode();

// The argument vector that runs `argv` (its program a path) under the person's mask: a fixed
// "/bin/sh -c" script that sets the mask and runs the arguments as they are, never as words of
// the script. For the programs the desktop opens things in.
std::vector<std::string> with_person_mask(std::vector<std::string> argv);

// Makes `folder` and each missing parent with the person's folder mode (a folder of the
// desktop's, such as ~/.local/share/applications); folders that exist are left as they are.
std::error_code create_person_folders(const std::filesystem::path& folder);

}  // namespace quorvil::core
