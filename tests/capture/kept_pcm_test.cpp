#include "capture/kept_pcm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <numeric>

#include "storage/file_system_seam.h"
#include "support/temp_dir.h"

namespace quorvil::capture {
namespace {

namespace fs = std::filesystem;

// Counts the writes that reach the file, and fails them once told to.
struct KeptPcmCountedWrites : storage::FileSystemSeam {
  std::error_code write(int fd, std::string_view bytes) override {
    if (failing) return std::make_error_code(std::errc::no_space_on_device);
    ++writes;
    return storage::FileSystemSeam::write(fd, bytes);
  }
  // The buffer's flushing thread writes through here too.
  std::atomic<int> writes = 0;
  std::atomic<bool> failing = false;
};

std::vector<std::uint8_t> kept_block(std::size_t index) {
  std::vector<std::uint8_t> bytes(320);  // 10 ms at 16 kHz
  std::iota(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(index));
  return bytes;
}

std::vector<std::uint8_t> kept_blocks(std::size_t count) {
  std::vector<std::uint8_t> all;
  for (std::size_t i = 0; i < count; ++i) {
    const auto one = kept_block(i);
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

// Ten seconds of 10 ms blocks reach the file in batches, not one write each; what is not in
// the file yet is read back from memory, a flush writes it, and the file ends up holding
// every byte in order, also when the buffer goes away between two flushes.
TEST(KeptPcmBatches, BlocksReachTheFileInBatchesAndAllOfThemInOrder) {
  testing::TempDir dir;
  const fs::path path = dir / "audio" / "capture.pcm";
  KeptPcmCountedWrites seam;
  storage::ScopedFileSystemSeam scoped(seam);
  constexpr std::size_t kBlocks = 1000;
  {
    auto kept = KeptPcm::create(path).value();
    for (std::size_t i = 0; i < kBlocks; ++i) kept->append(kept_block(i));
    EXPECT_LE(seam.writes, static_cast<int>(kBlocks * 320 / kKeptPcmWriteBatch) + 1);
    EXPECT_EQ(kept->size(), kBlocks * 320);
    EXPECT_EQ(kept->read_all(), kept_blocks(kBlocks));
    ASSERT_FALSE(kept->sync());
    EXPECT_EQ(fs::file_size(path), kBlocks * 320);
    for (std::size_t i = kBlocks; i < kBlocks + 3; ++i) kept->append(kept_block(i));
  }
  EXPECT_EQ(testing::read_file(path).size(), (kBlocks + 3) * 320);
  const auto expected = kept_blocks(kBlocks + 3);
  EXPECT_EQ(testing::read_file(path), std::string(expected.begin(), expected.end()));
}

// A batch the disk refuses keeps its bytes and everything after it in memory: the failure is
// kept, later appends are read back, and the file is not written again.
TEST(KeptPcmBatches, ARefusedBatchKeepsItsBytesInMemory) {
  testing::TempDir dir;
  KeptPcmCountedWrites seam;
  storage::ScopedFileSystemSeam scoped(seam);
  auto kept = KeptPcm::create(dir / "capture.pcm").value();
  for (std::size_t i = 0; i < 40; ++i) kept->append(kept_block(i));
  ASSERT_FALSE(kept->sync());
  seam.failing = true;
  for (std::size_t i = 40; i < 100; ++i) kept->append(kept_block(i));
  EXPECT_EQ(kept->failure(), std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(kept->sync(), std::make_error_code(std::errc::no_space_on_device));
  seam.failing = false;
  const int writes = seam.writes;
  for (std::size_t i = 100; i < 140; ++i) kept->append(kept_block(i));
  EXPECT_EQ(seam.writes, writes);
  EXPECT_EQ(kept->read_all(), kept_blocks(140));
}

}  // namespace
}  // namespace quorvil::capture
