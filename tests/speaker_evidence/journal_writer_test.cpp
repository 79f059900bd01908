// The clock journal's writer: what it leaves in the file, and the error each of its steps
// names when the descriptor under it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "speaker_evidence/clock_worker.h"
#include "support/temp_dir.h"

namespace quorvil::speaker_evidence {
namespace {

TEST(JournalWriterTest, WritesItsLinesWholeAndSynchronisesTheFile) {
  testing::TempDir dir;
  const auto path = dir / "journal";
  const std::string large(JournalWriter::kBufferBytes + 5, 'x');
  {
    JournalWriter journal(core::open_retrying(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(journal.append_line("{\"a\":1}"));
    ASSERT_TRUE(journal.append_line(large));  // past the buffer: written at once, after what was buffered
    ASSERT_TRUE(journal.append_line("{\"b\":2}"));
    ASSERT_TRUE(journal.flush());
    EXPECT_TRUE(journal.sync());
    ASSERT_TRUE(journal.append_line("{\"c\":3}"));  // left in the buffer, written when dropped
  }
  EXPECT_EQ(testing::read_file(path), "{\"a\":1}\n" + large + "\n{\"b\":2}\n{\"c\":3}\n");
}

TEST(JournalWriterTest, EachStepNamesItsOwnFailure) {
  testing::TempDir dir;
  testing::write_file(dir / "journal", "");
  struct Case {
    std::string name;
    bool pipe;  // else the file opened for reading only, which refuses writes
    std::function<core::Status(JournalWriter&)> step;
    std::string error;
  };
  const std::string large(JournalWriter::kBufferBytes + 5, 'x');
  const std::string line(JournalWriter::kBufferBytes / 2, 'y');
  const Case cases[] = {
      {"a line past the buffer", false, [&](JournalWriter& j) { return j.append_line(large); },
       "archive clock write failed"},
      {"a full buffer", false,
       [&](JournalWriter& j) {
         if (auto first = j.append_line(line); !first) return first;
         return j.append_line(line);
       },
       "archive clock write failed"},
      {"the flush of a buffered line", false,
       [](JournalWriter& j) {
         if (auto appended = j.append_line("{}"); !appended) return appended;
         return j.flush();
       },
       "archive clock flush failed"},
      {"the sync of a descriptor that cannot be synchronised", true, [](JournalWriter& j) { return j.sync(); },
       "archive clock sync failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::UniqueFd fd;
    core::UniqueFd reader;
    if (c.pipe) {
      int ends[2];
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
      reader = core::UniqueFd(ends[0]);
      fd = core::UniqueFd(ends[1]);
    } else {
      fd = core::open_retrying(dir / "journal", O_RDONLY | O_CLOEXEC);
    }
    ASSERT_GE(fd.get(), 0);
    JournalWriter journal(std::move(fd));
    const auto status = c.step(journal);
    EXPECT_EQ(status ? std::string("no error") : status.error().message, c.error);
  }
}

}  // namespace
}  // namespace quorvil::speaker_evidence
