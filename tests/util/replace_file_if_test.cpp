// A conditional replacement judges the very file it displaces: another program's write that
// lands after the writer's own check (while the new file is synced) is put back, never lost.
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace velmora
