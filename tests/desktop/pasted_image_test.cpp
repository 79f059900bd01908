// Saving a pasted picture: the data URL's refusals, its type from the header or the bytes, the
// counter for a taken name, and the user's own folder that no link can redirect.
#include "desktop/pasted_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/base64.h"
#include "support/run_task.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quorvil::desktop {
namespace {

namespace fs = std::filesystem;

// The eight-byte PNG signature followed by filler. It is enough for recognising the type, though
// no decoder could read it as a picture.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

std::string encoded(const std::string& bytes) {
  return core::base64_encode(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(PastedImageTest, TheDataUrlIsCheckedAndNamesTheFilesType) {
  testing::TempDir dir;
  struct Case {
    std::string url;
    std::string answer;  // the saved file's name, or the refusal
  };
  // The refusals come in parsing order: prefix, comma, payload, decoding, type. The accepted ones
  // show that the type ignores case, that space around the payload is dropped, that an unspecific
  // type falls back to the leading bytes, and that the payload is decoded as Base64 even where the
  // header does not say so.
  const std::vector<Case> cases = {
      {"image/png;base64," + encoded(kPng), "Invalid data URL (missing data: prefix)"},
      {"data:image/png;base64", "Invalid data URL (missing payload)"},
      {"data:image/png;base64,", "Pasted image is empty"},
      {"data:image/png;base64,@@@@", "Base64 decode failed: "},
      {"data:text/plain;base64," + encoded("just words"), "Unsupported pasted image type: text/plain"},
      {"data:Image/JPEG;base64, " + encoded("\xFF\xD8\xFF") + "\n", "Screenshot 2026-03-01 100000.jpg"},
      {"data:application/octet-stream;base64," + encoded(kPng), "Screenshot 2026-03-01 100000.png"},
      {"data:image/gif," + encoded("GIF89a"), "Screenshot 2026-03-01 100000.gif"},
  };
  for (const auto& [url, answer] : cases) {
    SCOPED_TRACE(url);
    auto saved = save_pasted_image_in(url, dir.path(), "2026-03-01 100000");
    // The expected text doubles as the switch: a file name means success, anything else is a
    // refusal.
    if (!answer.starts_with("Screenshot")) {
      ASSERT_FALSE(saved);
      // Compared as a prefix because the decoder's own detail may follow the text.
      EXPECT_TRUE(saved.error().message.starts_with(answer)) << saved.error().message;
      continue;
    }
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->filename(), answer);
  }
  // The octet-stream case wrote this file; the other case with a PNG type and PNG bytes was
  // refused for its prefix.
  EXPECT_EQ(testing::read_file(dir / "Screenshot 2026-03-01 100000.png"), kPng);
}

TEST(PastedImageTest, ATakenNameMovesToTheNextCounterAndALinkIsNeverFollowed) {
  testing::TempDir dir;
  const std::string url = "data:image/png;base64," + encoded(kPng);
  // The time stamp is fixed, so repeated saves collide on purpose and the counter has to part
  // them.
  const auto save = [&] { return save_pasted_image_in(url, dir.path(), "2026-03-01 100000").value().filename().string(); };
  EXPECT_EQ(save(), "Screenshot 2026-03-01 100000.png");
  EXPECT_EQ(save(), "Screenshot 2026-03-01 100000 (1).png");
  testing::write_file(dir / "victim", "keep me");
  // The link takes the name the counter would try next. The save must treat it as taken and go on
  // to (3); opening it for writing would overwrite the victim.
  fs::create_symlink(dir / "victim", dir / "Screenshot 2026-03-01 100000 (2).png");
  EXPECT_EQ(save(), "Screenshot 2026-03-01 100000 (3).png");
  EXPECT_EQ(testing::read_file(dir / "victim"), "keep me");
}

TEST(PastedImageTest, TheCommandSavesInTheUsersOwnFolder) {
  testing::TempDir dir;
  fs::create_directory(dir / "runtime");
  // The command takes no folder argument, so the test steers it through the runtime directory
  // variable.
  testing::ScopedEnv env("XDG_RUNTIME_DIR", (dir / "runtime").string());
  auto saved = testing::run(save_pasted_image("data:image/png;base64," + encoded(kPng)));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(fs::path(*saved).parent_path(), dir / "runtime" / "quorvil-pasted");
  struct stat status{};
  ASSERT_EQ(::stat((dir / "runtime" / "quorvil-pasted").c_str(), &status), 0);
  // The mask removes the file type bits, leaving the permissions: full access for the owner and
  // none for others.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(testing::read_file(*saved), kPng);

  // A link planted in the folder's place is refused, not followed.
  fs::remove_all(dir / "runtime" / "quorvil-pasted");
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "runtime" / "quorvil-pasted");
  auto refused = testing::run(save_pasted_image("data:image/png;base64," + encoded(kPng)));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("Failed to create temp dir: ")) << refused.error().message;
  // The refusal must come before anything is written, so the link's target stays empty.
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

}  // namespace
}  // namespace quorvil::desktop
