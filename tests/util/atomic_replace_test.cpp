// The one routine that puts a file in place: it replaces the entry at the name (a link there
// is replaced, never followed), keeps an existing file's mode, refuses what it must not
// replace, and a new file takes only a free name. No temporary file is ever left behind.
#include "util/atomic_replace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.hpp"
#include "util/file_io.hpp"
#include "util/system_error.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::slurp;
using testing::TempFolder;

class AtomicReplace : public ::testing::Test {
 protected:
  TempFolder dir;
  int folder = -1;
  void SetUp() override { folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }
  void TearDown() override { ::close(folder); }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
  }
  FillFile writes(std::string text) {
    return [text](int fd) { return write_all(fd, text); };
  }
};

TEST_F(AtomicReplace, ReplacesTheEntryAtTheNameAndKeepsAFilesMode) {
  put(dir / "livre.org", "old");
  ASSERT_EQ(::chmod((dir / "livre.org").c_str(), 0640), 0);
  put(dir / "ailleurs.org", "elsewhere");
  fs::create_symlink("ailleurs.org", dir / "lien.org");

  ASSERT_TRUE(replace_in_folder(folder, "livre.org", writes("new")).ok());
  EXPECT_EQ(slurp(dir / "livre.org"), "new");
  EXPECT_EQ(fs::status(dir / "livre.org").permissions() & fs::perms::all, fs::perms(0640));

  ASSERT_TRUE(replace_in_folder(folder, "lien.org", writes("new")).ok());
  EXPECT_FALSE(fs::is_symlink(dir / "lien.org")) << "the link itself is replaced";
  EXPECT_EQ(slurp(dir / "ailleurs.org"), "elsewhere");

  ASSERT_TRUE(replace_in_folder(folder, "neuf.org", writes("x"), ReplaceOptions{0600, {}}).ok());
  EXPECT_EQ(fs::status(dir / "neuf.org").permissions() & fs::perms::all, fs::perms(0600));

  // A name as long as the system allows still has room for its temporary file beside it.
  const std::string longest = std::string(251, 'y') + ".org";
  ASSERT_TRUE(replace_in_folder(folder, longest, writes("long")).ok());
  EXPECT_EQ(slurp(dir / longest), "long");
  EXPECT_EQ(entries(), 5u) << "no temporary file left beside";
}

TEST_F(AtomicReplace, RefusesAFolderAndAFailedFillAndLeavesNothing) {
  fs::create_directory(dir / "dossier");
  put(dir / "livre.org", "old");
  EXPECT_EQ(replace_in_folder(folder, "dossier", writes("x")).error(), system_error_text(EISDIR));
  EXPECT_EQ(replace_in_folder(folder, "livre.org", [](int) -> Result<void> { return make_error("plein"); }).error(),
            "plein");
  EXPECT_EQ(slurp(dir / "livre.org"), "old");
  EXPECT_EQ(entries(), 2u);
}

TEST_F(AtomicReplace, ANewFileTakesTheFirstFreeNameAndNeverFollowsALink) {
  put(dir / "photo.jpg", "taken");
  fs::create_symlink(dir / "nowhere" / "photo.jpg", dir / "photo_2.jpg");  // dangling
  auto taken = create_in_folder(
      folder, 3, [](int n) { return n == 1 ? std::string("photo.jpg") : "photo_" + std::to_string(n) + ".jpg"; },
      writes("bytes"), default_new_file_mode());
  ASSERT_TRUE(taken.ok()) << taken.error();
  EXPECT_EQ(*taken, "photo_3.jpg");
  EXPECT_EQ(slurp(dir / "photo_3.jpg"), "bytes");
  EXPECT_EQ(slurp(dir / "photo.jpg"), "taken");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));

  // Every name taken: the system's text for an existing file, and nothing left behind.
  EXPECT_EQ(create_in_folder(folder, "photo.jpg", "other", 0600).error(), system_error_text(EEXIST));
  EXPECT_EQ(create_in_folder(folder, "photo_2.jpg", "other", 0600).error(), system_error_text(EEXIST));
  EXPECT_EQ(entries(), 3u);
}

}  // namespace
}  // namespace velmora
