// Writes the system refuses, seen as an ordinary user (root may write anything): the book
// folder that cannot take its working folders, a parent folder closed to a new book, and a
// writing log the user may not write. Nothing is replaced or half made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "book/book_creation.hpp"
#include "book/book_project.hpp"
#include "book/writing_log.hpp"
#include "support/ordinary_user.hpp"
#include "support/temp_folder.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::slurp;
using testing::TempFolder;

TEST(RefusedBookWrites, AreToldAndChangeNothing) {
  RUN_AS_ORDINARY_USER();
  TempFolder dir;

  const fs::path book = dir / "roman";
  for (const char* name : {"livre.org", "intrigues.org", "personnages.org", "notes_intention.org", "taches.org"}) {
    put(book / name, "* x\n");
  }
  ::chmod(book.c_str(), 0555);
  auto loaded = load_book(book.string());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "Impossible de créer assets/: Permission denied (os error 13)");

  fs::create_directories(dir / "ferme");
  ::chmod((dir / "ferme").c_str(), 0555);
  auto created = create_book((dir / "ferme").string(), "Nouveau");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), "Création du dossier: Permission denied (os error 13)");

  // A log the user may only read, in a folder the user may write: kept as it is.
  const fs::path log = dir / "suivi_livre.csv";
  put(log, "2026-03-14T09:26:53.589Z;1200;3;0;0;0;0\n");
  ::chmod(log.c_str(), 0444);
  auto appended = append_suivi_line(log.string(), "2026-03-15T09:00:00.000Z;1300;3;0;0;0;0");
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error(), "Permission denied (os error 13)");
  EXPECT_EQ(slurp(log), "2026-03-14T09:26:53.589Z;1200;3;0;0;0;0\n");
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::group_read |
                                                                 fs::perms::others_read);

  ::chmod(book.c_str(), 0755);
  ::chmod((dir / "ferme").c_str(), 0755);
}

}  // namespace
}  // namespace velmora
