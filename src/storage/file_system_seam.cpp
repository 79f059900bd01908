#include "storage/file_system_seam.h"

#include <cerrno>
#include <cstdio>
#include <atomic>

namespace quorvil::sessions {
namespace {

FileSystemSeam g_system_seam;
std::atomic<FileSystemSeam*> g_seam{&g_system_seam};

}  // namespace

std::error_code FileSystemSeam::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return {};
  return std::error_code(errno, std::generic_category());
}

FileSystemSeam& file_system_seam() { return *g_seam.load(std::memory_order_acquire); }

ScopedFileSystemSeam::ScopedFileSystemSeam(FileSystemSeam& seam)
    : m_previous(g_seam.exchange(&seam, std::memory_order_acq_rel)) {}

ScopedFileSystemSeam::~ScopedFileSystemSeam() { g_seam.store(m_previous, std::memory_order_release); }

}  // namespace quorvil::sessions
