// The rule every program-made write and every export goes through: nothing resolves outside
// the book folder, however links inside it are laid out. Each case runs through openat2 and
// through the walk used on kernels without it.
#include "util/confined_folder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "support/temp_folder.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::slurp;
using testing::TempFolder;

class ConfinedFolderTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    use_component_walk_only(GetParam());
    // The book and, beside it, the files a hostile book would aim at.
    put(book / "livre.org", "* Un\n");
    put(book / "images" / "x.png", "png");
    put(outside / "secret.txt", "MARQUE-SECRETE");
    fs::create_directories(book / "build");
  }
  void TearDown() override { use_component_walk_only(false); }

  ConfinedFolder open_book() {
    auto folder = ConfinedFolder::open(book);
    EXPECT_TRUE(folder.ok());
    return std::move(folder).value();
  }

  void link(const std::string& target, const fs::path& at) { fs::create_symlink(target, at); }

  TempFolder dir;
  fs::path book = dir / "roman";
  fs::path outside = dir / "dehors";
};

std::string real(const fs::path& path) {
  char text[PATH_MAX];
  return ::realpath(path.c_str(), text) ? text : "";
}

TEST_P(ConfinedFolderTest, ResolvesOnlyPathsThatStayInside) {
  link("images", book / "pictures");
  link("../dehors", book / "refs");
  link("../../dehors/secret.txt", book / "images" / "k.png");
  fs::create_directories(book / "d");
  link("..", book / "d" / "s");   // the book folder itself: fine
  link("d/s/..", book / "trick");  // looks inside, leads to the book's parent
  link(real(book / "images"), book / "absolute-inside");
  link(real(outside), book / "absolute-out");
  link("loop", book / "loop");
  link("../roman/images/x.png", book / "roundabout.png");  // leaves and comes back by name

  const ConfinedFolder folder = open_book();
  struct Case {
    const char* path;
    std::optional<std::string> resolved;
  };
  const Case cases[] = {
      {"livre.org", "livre.org"},
      {"./images//x.png", "images/x.png"},
      {"images/../livre.org", "livre.org"},
      {"pictures/x.png", "images/x.png"},
      {"build/nouveau.txt", "build/nouveau.txt"},
      {"missing/../livre.org", "livre.org"},
      {"d/s/livre.org", "livre.org"},
      {"absolute-inside/x.png", "images/x.png"},
      {"", ""},
      {"../dehors/secret.txt", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"refs/secret.txt", std::nullopt},
      {"refs", std::nullopt},
      {"images/k.png", std::nullopt},
      {"trick/dehors/secret.txt", std::nullopt},
      {"absolute-out/secret.txt", std::nullopt},
      {"loop", std::nullopt},
      {"roundabout.png", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto resolved = folder.resolve(c.path);
    ASSERT_EQ(resolved.has_value(), c.resolved.has_value());
    if (resolved) {
      EXPECT_EQ(resolved->string(), *c.resolved);
    }
    const int fd = folder.open_beneath(c.path, O_RDONLY);
    if (!c.resolved) {
      EXPECT_EQ(fd, -EXDEV);
    } else if (fs::exists(book / *c.resolved)) {
      EXPECT_GE(fd, 0);
    }
    if (fd >= 0) ::close(fd);
  }
  auto read = folder.read_file("refs/secret.txt");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), leads_out_of_book_text("refs/secret.txt"));
}

TEST_P(ConfinedFolderTest, WritesThroughLinksInsideAndRefusesLinksOut) {
  link("../dehors/notes.txt", book / "suivi_livre.csv");         // a link out to an existing file
  put(outside / "notes.txt", "MARQUE-NOTES\n");
  link("../dehors/cree.csv", book / "suivi_git.csv");            // a dangling link out
  link("build/vrai.csv", book / "interne.csv");                  // a dangling link inside
  link("../../dehors", book / "build" / "out");                  // a folder leading out
  link("livre.org", book / "alias.org");                         // a link to a file inside

  const ConfinedFolder folder = open_book();
  for (const char* refused : {"suivi_livre.csv", "suivi_git.csv", "build/out/x.txt", "../dehors/y.txt"}) {
    SCOPED_TRACE(refused);
    auto written = folder.write_file(refused, "ligne\n");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), leads_out_of_book_text(refused));
    auto created = folder.create_file(refused, "ligne\n", 0644);
    ASSERT_FALSE(created.ok());
    EXPECT_NE(created.error().find(refused), std::string::npos);
  }
  EXPECT_FALSE(folder.make_folders("build/out/sous").ok());
  EXPECT_EQ(slurp(outside / "notes.txt"), "MARQUE-NOTES\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), {}), 2);  // secret.txt and notes.txt alone

  ASSERT_TRUE(folder.create_file("interne.csv", "a\n", 0644).ok());
  EXPECT_EQ(slurp(book / "build" / "vrai.csv"), "a\n");
  EXPECT_TRUE(fs::is_symlink(book / "interne.csv"));
  ASSERT_TRUE(folder.write_file("alias.org", "* Deux\n").ok());
  EXPECT_EQ(slurp(book / "livre.org"), "* Deux\n");
  EXPECT_TRUE(fs::is_symlink(book / "alias.org"));
  ASSERT_TRUE(folder.make_folders("build/a/b").ok());
  EXPECT_TRUE(fs::is_directory(book / "build" / "a" / "b"));
  // Nothing left behind by the temporary files.
  for (const auto& entry : fs::directory_iterator(book)) EXPECT_NE(entry.path().filename().string()[0], '.');
}

TEST_P(ConfinedFolderTest, MovesAFileInReplacingTheLinkAtItsName) {
  put(outside / "cible.epub", "MARQUE-CIBLE");
  link("../../dehors/cible.epub", book / "build" / "roman.epub");
  const fs::path made = dir / "fait.epub";
  put(made, "epub");

  const ConfinedFolder folder = open_book();
  ASSERT_TRUE(folder.move_into(made, "build/roman.epub").ok());
  EXPECT_FALSE(fs::is_symlink(book / "build" / "roman.epub"));
  EXPECT_EQ(slurp(book / "build" / "roman.epub"), "epub");
  EXPECT_EQ(slurp(outside / "cible.epub"), "MARQUE-CIBLE");

  // A build folder that is itself a link out takes nothing.
  fs::remove_all(book / "build");
  link("../dehors", book / "build");
  put(made, "epub");
  auto moved = folder.move_into(made, "build/roman.epub");
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), leads_out_of_book_text("build/"));
  EXPECT_FALSE(fs::exists(outside / "roman.epub"));
}

INSTANTIATE_TEST_SUITE_P(Resolution, ConfinedFolderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ComponentWalk" : "Openat2"; });

}  // namespace
}  // namespace velmora
