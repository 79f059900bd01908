// The one bounded read of a file that may have been tampered with or be half written: a
// regular file seen and opened without following a link, of at most a given size, read into
// one buffer of its size and proved unchanged while read. Each user maps the refusal to its
// own code and decides for itself whether an empty file will do.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace quorvil::storage {

enum class BoundedReadRefusal {
  Missing,     // nothing could be seen at the path
  NotRegular,  // a link, a folder, a fifo, or an entry swapped for another before it was opened
  TooLarge,    // more than the limit
  Unreadable,  // a read failed
  Changed,     // it grew or shrank while it was read
};

// The whole content (possibly empty) of the regular file at `path` of at most `limit` bytes.
// Never more than the file's size + 1 bytes are held, and never more than `limit` + 1; a
// fifo swapped in is opened without waiting for a writer. Reads go through the file-system
// seam. The file system is left as it was.
std::expected<std::string, BoundedReadRefusal> read_bounded_regular_file(const std::filesystem::path& path,
                                                                         std::uint64_t limit);

}  // namespace quorvil::storage
