// Putting a new file in place without ever replacing one: the content is written to a
// temporary file beside the target, flushed, and linked in under the target's name only when
// nothing is there, then the folder is flushed. A crash leaves either no file at the target
// or the whole content, never a torn one (a stray temporary ".<name>.new-XXXXXX" at worst).
// For copies that must never be overwritten once made (a staged backup, a working copy).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

namespace quorvil::core {

// Writes the content into the descriptor of the temporary file; answers the first failure.
using NewFileWriter = std::function<std::error_code(int fd)>;

// The target's folder must exist. EEXIST when anything (a file, a link, a folder) is at the
// target: nothing there is touched. The new file has bits 0666 under the process umask, or
// exactly `mode` when one is given, before it is published. On failure the temporary file is
// removed and the target is left as it was.
std::error_code publish_new_file(const std::filesystem::path& target, std::optional<mode_t> mode,
                                 const NewFileWriter& write);

// publish_new_file with the bytes of `source`, read in blocks of 8192 bytes, and the source's
// permission bits.
std::error_code publish_file_copy(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace quorvil::core
