/*
 * Tests for the book's daily log appender (append_suivi_line) and the image lister (list_images),
 * partly called directly and partly through a CommandHarness that takes JSON arguments and returns
 * a Reply. Each test builds its files, folders and symbolic links inside its own TempFolder, and
 * the checks compare the exact bytes on disk (via slurp) or the exact list returned. The log tests
 * pin row joining, error texts, mode and link handling, and refusal of links that lead out of the
 * book. The listing tests pin which names count as images, byte order, link following, and when a
 * walk ends.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "book/image_listing.hpp"
#include "book/writing_log.hpp"
#include "support/command_harness.hpp"
#include "support/temp_folder.hpp"
#include "util/confined_folder.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::slurp;
using testing::TempFolder;

// Each case starts from a fresh folder and states the whole file after one append: the row always
// ends in a line feed, and a line feed is added before it only when the existing text lacks one.
TEST(AppendSuiviLine, AddsOneRowPerCallAndNeverGluesTwoRows) {
  const std::string row = "2026-03-14T09:26:53.589Z;1200;3;2;1;4;350";
  struct Case {
    const char* description;
    std::optional<std::string> before;  // nothing: the file does not exist yet
    std::string after;
  } cases[] = {
      {"missing file: the row alone, no header", std::nullopt, row + "\n"},
      {"empty file", "", row + "\n"},
      {"header from creation", "# date;mots\n", "# date;mots\n" + row + "\n"},
      {"last row lacks its line feed", "2026-03-13T08:00:00.000Z;1000;3;2;1;4;300",
       "2026-03-13T08:00:00.000Z;1000;3;2;1;4;300\n" + row + "\n"},
      {"carriage returns are left alone", "a;1\r\n", "a;1\r\n" + row + "\n"},
  };
  // Through the harness a successful append answers a null value rather than, say, the written
  // row.
  testing::CommandHarness harness;
  for (const auto& c : cases) {
    TempFolder dir;
    const fs::path log = dir / "suivi_livre.csv";
    if (c.before) put(log, *c.before);
    const Reply reply = harness.call("append_suivi_line", Json{{"path", log.string()}, {"line", row}});
    ASSERT_FALSE(reply.is_error()) << c.description << ": " << reply.error;
    EXPECT_TRUE(reply.value.is_null());
    EXPECT_EQ(slurp(log), c.after) << c.description;
  }

  // Three direct appends into one file check that consecutive rows are never glued together.
  TempFolder dir;
  const fs::path log = dir / "suivi_livre.csv";
  for (int day = 1; day <= 3; ++day) ASSERT_TRUE(append_suivi_line(log.string(), "jour;" + std::to_string(day)).ok());
  EXPECT_EQ(slurp(log), "jour;1\njour;2\njour;3\n");
}

// A missing parent folder is reported rather than created, and a folder at the log's path gives
// the system's own error text.
TEST(AppendSuiviLine, FailuresAnswerTheSystemTextAndCreateNoFolder) {
  TempFolder dir;
  fs::create_directory(dir / "folder.csv");
  auto in_missing_folder = append_suivi_line((dir / "nowhere" / "suivi_livre.csv").string(), "x");
  EXPECT_EQ(in_missing_folder.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(append_suivi_line((dir / "folder.csv").string(), "x").error(), "Is a directory (os error 21)");
}

// The log may be a link to a file inside the same folder: the row lands in the target, the link
// stays a link, and the 0640 mode survives the write.
TEST(AppendSuiviLine, KeepsTheLogsModeAndWritesThroughALink) {
  TempFolder dir;
  put(dir / "real.csv", "a;1\n");
  ::chmod((dir / "real.csv").c_str(), 0640);
  fs::create_symlink("real.csv", dir / "suivi_livre.csv");
  ASSERT_TRUE(append_suivi_line((dir / "suivi_livre.csv").string(), "b;2").ok());
  EXPECT_TRUE(fs::is_symlink(dir / "suivi_livre.csv"));
  EXPECT_EQ(slurp(dir / "real.csv"), "a;1\nb;2\n");
  EXPECT_EQ(fs::status(dir / "real.csv").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A dangling link would make a plain open create its target elsewhere; here nothing appears in
// ailleurs, and livre still holds only the link itself.
TEST(AppendSuiviLine, AMissingLogIsNeverCreatedThroughADanglingLink) {
  TempFolder dir;
  fs::create_directories(dir / "livre");
  fs::create_directories(dir / "ailleurs");
  fs::create_symlink(dir / "ailleurs" / "suivi.csv", dir / "livre" / "suivi_livre.csv");
  auto appended = append_suivi_line((dir / "livre" / "suivi_livre.csv").string(), "x;1");
  EXPECT_EQ(appended.error(), leads_out_of_book_text("suivi_livre.csv"));
  EXPECT_TRUE(fs::is_empty(dir / "ailleurs"));
  EXPECT_TRUE(fs::is_symlink(dir / "livre" / "suivi_livre.csv"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "livre"), fs::directory_iterator()), 1);
}

// A book received from someone else may hold its log as a link to any file of the author's:
// the day's row goes nowhere but into the book.
TEST(AppendSuiviLine, ALogLinkedOutOfTheBookIsRefusedAndItsTargetKept) {
  TempFolder dir;
  put(dir / "victims" / "notes.txt", "MARQUE\n");
  fs::create_directories(dir / "livres" / "roman");
  // The second target passes through roman and back up, so checking names alone would miss that it
  // too ends outside livres/roman.
  for (const char* target : {"../../victims/notes.txt", "../roman/../../victims/notes.txt"}) {
    SCOPED_TRACE(target);
    // Removing the previous case's link lets create_symlink succeed on each pass.
    fs::remove(dir / "livres" / "roman" / "suivi_livre.csv");
    fs::create_symlink(target, dir / "livres" / "roman" / "suivi_livre.csv");
    auto appended = append_suivi_line((dir / "livres" / "roman" / "suivi_livre.csv").string(), "x;1");
    ASSERT_FALSE(appended.ok());
    EXPECT_EQ(appended.error(), leads_out_of_book_text("suivi_livre.csv"));
    EXPECT_EQ(slurp(dir / "victims" / "notes.txt"), "MARQUE\n");
  }
}

// The root name holds a space and glob characters so that they are taken literally, not as a
// pattern.
TEST(ListImages, WalksSubfoldersAndLinksAndSortsByBytes) {
  TempFolder dir;
  const fs::path root = dir / "moodboard [1]*";
  for (const char* name : {"Cover.PNG", "notes.txt", "b.jpeg", "a.Jpg", "anim.gif", "plan.svg", "vieux.bmp",
                           "sub/a.webp", "sub/deeper/x.png", ".png", "noext", "sub/image.png.txt"}) {
    put(root / name, "");
  }
  fs::create_directories(root / "folder.png");  // a folder named like an image is walked, not listed
  put(root / "folder.png" / "inside.jpg", "");
  put(dir / "outside" / "far.webp", "");
  fs::create_symlink(dir / "outside", root / "linked");
  fs::create_symlink(dir / "outside" / "far.webp", root / "shortcut.webp");
  // A dangling link with an image name is left out without failing the listing.
  fs::create_symlink(dir / "missing.png", root / "dangling.png");
  // Links back to a folder above: the walk must still end.
  fs::create_symlink("..", root / "sub" / "up");
  fs::create_symlink(root, root / "sub" / "deeper" / "root-again");
  // A second way into a folder already listed adds nothing.
  fs::create_symlink(root / "sub", root / "alias");
  fs::create_symlink("../sub/deeper", root / "folder.png" / "again");

  // The expected list shows that extensions match regardless of case and that links are reported
  // under their own names (linked/far.webp, not outside/far.webp). Order is by raw bytes, so
  // "Cover.PNG" sorts before "a.Jpg". Names such as notes.txt, noext, .png and image.png.txt are
  // left out, and the alias and loop links add no entries.
  auto listed = list_images(root.string());
  ASSERT_TRUE(listed.ok()) << listed.error();
  const std::string r = root.string() + "/";
  EXPECT_EQ(*listed, (std::vector<std::string>{r + "Cover.PNG", r + "a.Jpg", r + "anim.gif", r + "b.jpeg",
                                                r + "folder.png/inside.jpg", r + "linked/far.webp", r + "plan.svg",
                                                r + "shortcut.webp", r + "sub/a.webp", r + "sub/deeper/x.png",
                                                r + "vieux.bmp"}));
}

// A link to "/" could reach the whole disk; the test only asks that the call returns. Anything
// beyond the book's two images must lie under disque/.
TEST(ListImages, ALinkToTheWholeDiskEndsAfterABoundedWalk) {
  TempFolder dir;
  const fs::path root = dir / "images";
  put(root / "couverture.png", "");
  put(root / "zz" / "carte.jpg", "");
  fs::create_symlink("/", root / "disque");
  auto listed = list_images(root.string());
  ASSERT_TRUE(listed.ok()) << listed.error();
  // The book's own images are all there, whatever the walk of "/" found before it stopped.
  const std::string r = root.string() + "/";
  EXPECT_NE(std::find(listed->begin(), listed->end(), r + "couverture.png"), listed->end());
  EXPECT_NE(std::find(listed->begin(), listed->end(), r + "zz/carte.jpg"), listed->end());
  for (const std::string& path : *listed) {
    if (path != r + "couverture.png" && path != r + "zz/carte.jpg") {
      EXPECT_EQ(path.rfind(r + "disque/", 0), 0u) << path;
    }
  }
}

// Through the harness, failures to read the given folder carry the prefix "Lecture du dossier: ",
// while an empty folder gives an empty array rather than an error.
TEST(ListImages, OnlyTheGivenFolderMustBeReadable) {
  TempFolder dir;
  testing::CommandHarness harness;
  EXPECT_EQ(harness.call("list_images", Json{{"dir", (dir / "missing").string()}}).error,
            "Lecture du dossier: No such file or directory (os error 2)");
  put(dir / "file.png", "");
  EXPECT_EQ(harness.call("list_images", Json{{"dir", (dir / "file.png").string()}}).error,
            "Lecture du dossier: Not a directory (os error 20)");
  fs::create_directory(dir / "empty");
  EXPECT_EQ(harness.call("list_images", Json{{"dir", (dir / "empty").string()}}).value, Json::array());

  // A file name that is not UTF-8 still reaches the page, as readable text.
  put(dir / "named" / "caf\xE9.png", "");
  put(dir / "named" / "photo.p\xE9g", "");
  // Of the two entries with non-UTF-8 names, only the one ending in .png is expected, and its name
  // comes back as valid text.
  const Reply named = harness.call("list_images", Json{{"dir", (dir / "named").string()}});
  EXPECT_EQ(named.value, Json::array({(dir / "named").string() + "/caf\xEF\xBF\xBD.png"}));
}

}  // namespace
}  // namespace velmora
