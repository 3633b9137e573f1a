// A conditional replacement judges the very file it displaces: another program's write that
// lands after the writer's own check (while the new file is synced) is put back, never lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "support/temp_folder.hpp"
#include "util/file_io.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::slurp;
using testing::TempFolder;

// Another program saving its whole file the way editors do: a new file renamed over the old.
void other_program_saves(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.parent_path() / ".autre";
  put(temporary, text);
  ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0);
}

Result<void> holds(const std::optional<std::string>& replaced, const std::string& expected) {
  if (replaced && *replaced == expected) return {};
  return make_error("changed");
}

size_t entries_in(const fs::path& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

struct Case {
  const char* name;
  bool other_writes_meanwhile;  // between the writer's content and its replacement
  const char* expected_on_disk;
  bool written;
};

TEST(ReplaceFileIf, JudgesTheFileItDisplacesAndPutsAnotherProgramsWriteBack) {
  const Case cases[] = {
      {"nothing happened meanwhile", false, "merged", true},
      {"another program saved meanwhile", true, "theirs", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path file = folder / "livre.org";
    put(file, "read");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    auto written = replace_file_if(
        file,
        [&](int fd) -> Result<void> {
          if (c.other_writes_meanwhile) other_program_saves(file, "theirs");
          return write_all(fd, "merged");
        },
        [](const std::optional<std::string>& replaced) { return holds(replaced, "read"); });
    EXPECT_EQ(written.ok(), c.written);
    EXPECT_EQ(slurp(file), c.expected_on_disk);
    // No temporary file left beside it, whichever way it went.
    EXPECT_EQ(entries_in(folder.path()), 1u);
    if (c.written) {
      EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640));
    }
  }
}

TEST(ReplaceFileIf, AFileGoneMeanwhileIsNotMadeAgainUnlessAccepted) {
  for (const bool accept_missing : {false, true}) {
    SCOPED_TRACE(accept_missing ? "missing accepted" : "missing refused");
    TempFolder folder;
    const fs::path file = folder / "livre.org";
    put(file, "read");
    auto written = replace_file_if(
        file,
        [&](int fd) -> Result<void> {
          fs::remove(file);
          return write_all(fd, "merged");
        },
        [&](const std::optional<std::string>& replaced) -> Result<void> {
          if (!replaced && accept_missing) return {};
          return make_error("changed");
        });
    EXPECT_EQ(written.ok(), accept_missing);
    EXPECT_EQ(fs::exists(file), accept_missing);
    EXPECT_EQ(entries_in(folder.path()), accept_missing ? 1u : 0u);
  }
}

// Sets or clears the immutable flag of a file: a file so marked cannot be renamed, by anyone.
bool set_immutable(const fs::path& path, bool immutable) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

TEST(ReplaceFileIf, SaysWhereTheDisplacedFileIsKeptWhenItCannotBePutBack) {
  TempFolder folder;
  const fs::path file = folder / "livre.org";
  put(file, "read");
  fs::path staged;
  std::string told;
  bool marked = false;
  auto written = replace_file_if(
      file,
      [&](int fd) -> Result<void> {
        other_program_saves(file, "theirs");
        return write_all(fd, "merged");
      },
      [&](const std::optional<std::string>& replaced) -> Result<void> {
        // The displaced file stands under the temporary name now; pinned there, it cannot go back.
        for (const auto& entry : fs::directory_iterator(folder.path())) {
          if (entry.path() != file) staged = entry.path();
        }
        marked = set_immutable(staged, true);
        return holds(replaced, "read");
      },
      std::nullopt, [&](const std::string& kept) { told = kept; });
  if (!marked) GTEST_SKIP() << "this file system or user cannot mark a file immutable";
  ASSERT_TRUE(set_immutable(staged, false));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(told, staged.string());
  EXPECT_NE(written.error().find(staged.string()), std::string::npos) << written.error();
  // Nothing is lost: ours at the name, the other program's kept where the error says.
  EXPECT_EQ(slurp(file), "merged");
  EXPECT_EQ(slurp(staged), "theirs");
}

}  // namespace
}  // namespace velmora
