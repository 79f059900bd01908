/*
 * Writes archives from sources in memory and reads them back, so that names, order, method and
 * content are checked as a round trip. Some local header fields are read straight from the bytes,
 * and writing the same sources again, on this thread or a new one, must give an identical archive.
 */
#include "core/zip_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "core/zip_archive.h"

namespace quorvil::core {
namespace {

// Zip numbers are little-endian: bytes 0x21 0x00 give 33. Without the unsigned casts a byte from
// 0x80 up could sign-extend and overwrite the high half.
std::uint16_t field16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

TEST(ZipWriterTest, EntriesComeBackInOrderDeflatedAndDatedTheFirstOfJanuary1980) {
  const std::string large(100'000, 'a');
  const std::array<ZipSource, 3> sources{{{"first.xml", "<a/>"}, {"folder/empty.txt", ""}, {"large.txt", large}}};
  auto archive = write_zip_archive(sources);
  ASSERT_TRUE(archive) << archive.error().message;
  auto entries = read_zip_entries(*archive);
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 3u);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const ZipEntry& entry = (*entries)[i];
    EXPECT_EQ(entry.name, sources[i].name);
    EXPECT_EQ(entry.method, 8);
    EXPECT_EQ(read_zip_entry(*archive, entry).value_or("(unreadable)"), sources[i].content);
    // Local header: time at 10, date at 12, extra field length at 28.
    EXPECT_EQ(field16(*archive, entry.local_header_offset + 10), 0);
    // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below: 0,
    // 1 and 1 give 33.
    EXPECT_EQ(field16(*archive, entry.local_header_offset + 12), (1 << 5) | 1);
    EXPECT_EQ(field16(*archive, entry.local_header_offset + 28), 0);
  }
  EXPECT_LT((*entries)[2].compressed_size, 1'000u);
  EXPECT_EQ(write_zip_archive(sources).value_or(""), *archive) << "the same entries give the same bytes";
  // A thread's deflater is kept from entry to entry: what it deflated before changes nothing.
  std::string fresh;
  // The join must come before the comparison, because the other thread writes fresh.
  std::thread([&] { fresh = write_zip_archive(sources).value_or(""); }).join();
  EXPECT_EQ(fresh, *archive);
}

TEST(ZipWriterTest, AnEntryWithoutANameIsRefused) {
  const std::array<ZipSource, 1> sources{{{"", "x"}}};
  auto archive = write_zip_archive(sources);
  ASSERT_FALSE(archive);
  EXPECT_EQ(archive.error().message, "invalid zip entry name");
}

}  // namespace
}  // namespace quorvil::core
