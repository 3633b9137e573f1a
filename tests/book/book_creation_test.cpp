/*
 * Tests create_book, which makes a folder named after the trimmed book name under a parent and
 * fills it with starter files. The tests check the starter text byte for byte, with each generated
 * identifier read back first and spliced into the expected text. They check that every identifier
 * is a fresh version-4 UUID, that refused arguments leave the disk as it was, and that a write
 * failing part way removes what that call made. The optional third argument replaces the file
 * writer, so a test can make one file's write fail.
 */
#include "book/book_creation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/command_harness.hpp"
#include "support/temp_folder.hpp"
#include "util/file_io.hpp"
#include "util/system_error.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempFolder;

// Lowercase hex only, with a 4 opening the third group and 8, 9, a or b opening the fourth, so an
// uppercase or other-version identifier fails the match.
const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// Every ":ID:" value of an Org text, in order.
std::vector<std::string> ids_in(const std::string& text) {
  // Requires exactly seven spaces after ":ID:", the spacing of the starter files, and captures the
  // rest of the line; a property written with other spacing is not counted.
  static const std::regex id_line(":ID:       ([^\n]*)\n");
  std::vector<std::string> ids;
  // The default-constructed iterator is the end; group 1 of each match is appended in order of
  // appearance.
  for (std::sregex_iterator it(text.begin(), text.end(), id_line), end; it != end; ++it) ids.push_back((*it)[1]);
  return ids;
}

// Lists the entry names of a folder sorted by bytes, so that comparisons do not depend on the
// order the directory returns them in.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CreateBook, NewBookHoldsTheStarterFilesByteForByte) {
  TempFolder dir;
  // Unicode blanks around both arguments are trimmed before any use.
  auto created = create_book(" \t" + dir.path().string() + "\u3000", "  \u00a0Mon roman  ");
  ASSERT_TRUE(created.ok()) << created.error();
  // The folder takes the trimmed name, without the blanks passed around it.
  const fs::path book = dir / "Mon roman";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Mon roman"});
  EXPECT_EQ(names_in(book), (std::vector<std::string>{"assets", "build", "glossaire.org", "images", "inspirations",
                                                      "intrigues.org", "livre.org", "notes_intention.org",
                                                      "personnages.org", "references.bib", "suivi_livre.csv",
                                                      "taches_Mon roman.org"}));

  // Gives "" for a file with no identifier, so the comparison below reports a mismatch instead of
  // indexing an empty vector.
  const auto id_of = [&](const char* name) {
    const auto ids = ids_in(slurp(book / name));
    return ids.empty() ? std::string() : ids.front();
  };
  // Only the random identifier is taken from the file; every other byte of the expected text is
  // fixed.
  const std::string livre_id = id_of("livre.org");
  EXPECT_EQ(slurp(book / "livre.org"),
            ":PROPERTIES:\n:ID:       " + livre_id +
                "\n:END:\n#+title: livre Mon roman\n#+AUTHOR:(votre nom)\n#+EMAIL:votre.nom@example.com\n"
                "#+bibliography: references.bib\n#+BEGIN_EXPORT epub\n: title \"Mon roman\"\n: author \"Votre nom\"\n"
                ": language \"fr\"\n: encoding \"UTF-8\"\n#+END_EXPORT\n\n* Livre Mon roman :title:\n"
                "** Préface :title:\n\n** Introduction :title:\n\n** Chapitre 1 :title:\n\n");
  EXPECT_EQ(slurp(book / "personnages.org"),
            ":PROPERTIES:\n:ID:       " + id_of("personnages.org") +
                "\n:END:\n#+title: personnages de Mon roman\n\n* Personnages\n** protagoniste\n- nom:\n"
                "- personnalité:\n- objectifs:\n- conflits:\n- évolution:\n- alias:\n");
  // The plot file holds two identifiers: the file's own and the one under its first plot heading.
  // The ASSERT stops before plot_ids[1] is read when fewer are found.
  const auto plot_ids = ids_in(slurp(book / "intrigues.org"));
  ASSERT_EQ(plot_ids.size(), 2u);
  EXPECT_EQ(slurp(book / "intrigues.org"), ":PROPERTIES:\n:ID:       " + plot_ids[0] +
                                               "\n:END:\n* Intrigues\n** Première intrigue 1-3\n:PROPERTIES:\n"
                                               ":ID:       " +
                                               plot_ids[1] + "\n:END:\n");
  EXPECT_EQ(slurp(book / "notes_intention.org"),
            ":PROPERTIES:\n:ID:       " + id_of("notes_intention.org") +
                "\n:END:\n#+title: notes d'intention de Mon roman\n\n* Notes d'intention\n"
                "** Thématiques globales\n\n** Sources d'inspiration\n\n");
  EXPECT_EQ(slurp(book / "taches_Mon roman.org"),
            ":PROPERTIES:\n:ID:       " + id_of("taches_Mon roman.org") +
                "\n:END:\n#+title: tâches Mon roman\n\n* Tâches du livre Mon roman\n"
                "** TODO lister les personnages de l'histoire\n** TODO définir les intrigues principales\n"
                "** TODO rédiger le premier chapitre\n");
  // The glossary's identifier is a fixed word, not a UUID, which is why the uniqueness test leaves
  // this file out.
  EXPECT_EQ(slurp(book / "glossaire.org"), ":PROPERTIES:\n:ID:       glossaire-auto\n:END:\n#+title: Glossaire\n\n* Glossaire\n");
  EXPECT_EQ(slurp(book / "suivi_livre.csv"),
            "# date;mots;chapitres;personnages;intrigues;sous_chapitres;mots_personnages\n");
  EXPECT_EQ(slurp(book / "references.bib"),
            "% Bibliographie — export BibTeX depuis Zotero (Fichier → Exporter bibliothèque… → BibTeX)\n"
            "% Citation dans le livre : [@cle-2020] ou [voir @cle-2020, p. 42]\n\n");
  // Sizes count bytes. The glossary has 13 + 26 + 6 + 19 + 1 + 12 = 77; the bibliography's —, →
  // and … take several bytes each in UTF-8, so its 166 bytes exceed its character count.
  EXPECT_EQ(fs::file_size(book / "glossaire.org"), 77u);
  EXPECT_EQ(fs::file_size(book / "suivi_livre.csv"), 76u);
  EXPECT_EQ(fs::file_size(book / "references.bib"), 166u);

  const BookProject& project = *created;
  EXPECT_EQ(project.path, book.string());
  EXPECT_EQ(project.name, "Mon roman");
  EXPECT_EQ(project.files.taches, (book / "taches_Mon roman.org").string());
  EXPECT_EQ(project.files.glossaire.value_or(""), (book / "glossaire.org").string());
  EXPECT_EQ(project.files.suivi.value_or(""), (book / "suivi_livre.csv").string());
  EXPECT_EQ(project.files.bibliography.value_or(""), (book / "references.bib").string());
  // The starter set has no suivi_git.csv, so that field stays empty.
  EXPECT_FALSE(project.files.suivi_git.has_value());
}

// Each book has five UUIDs across these four files (the plot file has two) plus one in the tasks
// file, so two books give 12, and a repeat would make insert return false.
TEST(CreateBook, EveryIdentifierIsAFreshVersion4Uuid) {
  TempFolder dir;
  std::set<std::string> seen;
  for (const char* name : {"Premier", "Second"}) {
    ASSERT_TRUE(create_book(dir.path().string(), name).ok());
    for (const char* file : {"livre.org", "personnages.org", "intrigues.org", "notes_intention.org"}) {
      for (const auto& id : ids_in(slurp(dir / name / file))) {
        EXPECT_TRUE(std::regex_match(id, uuid_v4)) << id;
        EXPECT_TRUE(seen.insert(id).second) << "repeated id " << id;
      }
    }
    // The tasks file's name contains the book name, so it is built for each book.
    const auto tasks_ids = ids_in(slurp(dir / name / ("taches_" + std::string(name) + ".org")));
    ASSERT_EQ(tasks_ids.size(), 1u);
    EXPECT_TRUE(seen.insert(tasks_ids[0]).second);
  }
  EXPECT_EQ(seen.size(), 12u);
}

// Ends are trimmed, so a blank parent reads as missing. The cases also show the other rules: a
// file reads as a missing parent, NUL takes the slash message, and a tab, newline, DEL or U+0085
// inside the name is invalid. A name of 237 bytes is too long.
TEST(CreateBook, RefusalsChangeNothingOnDisk) {
  TempFolder dir;
  const std::string parent = dir.path().string();
  testing::put(dir / "Déjà là", "a file");
  fs::create_directory(dir / "Dossier");
  // A link to nothing still counts as an existing entry, so the existence check does not follow
  // links.
  fs::create_symlink(dir / "nowhere", dir / "Lien mort");
  struct Case {
    std::string parent;
    std::string name;
    std::string error;
  } cases[] = {
      {"   ", "Roman", "Le dossier parent n'existe pas."},
      {parent + "/missing", "Roman", "Le dossier parent n'existe pas."},
      {parent + "/Déjà là", "Roman", "Le dossier parent n'existe pas."},
      {parent, " \t ", "Le nom du livre ne peut pas être vide."},
      {parent, ".", "Nom de livre invalide."},
      {parent, " .. ", "Nom de livre invalide."},
      {parent, "a/b", "Le nom ne doit pas contenir de slash."},
      {parent, "a\\b", "Le nom ne doit pas contenir de slash."},
      {parent, std::string("a\0b", 3), "Le nom ne doit pas contenir de slash."},
      {parent, "Tome\t1", "Nom de livre invalide."},
      {parent, "Tome\n1", "Nom de livre invalide."},
      {parent, "Tome\x7f", "Nom de livre invalide."},
      {parent, "Tome\u0085x", "Nom de livre invalide."},
      {parent, std::string(237, 'x'), "Nom de livre trop long."},
      {parent, "Déjà là", "Le dossier « Déjà là » existe déjà dans " + parent},
      {parent, "Dossier", "Le dossier « Dossier » existe déjà dans " + parent},
      {parent, "Lien mort", "Le dossier « Lien mort » existe déjà dans " + parent},
  };
  for (const auto& c : cases) {
    auto created = create_book(c.parent, c.name);
    ASSERT_FALSE(created.ok()) << c.name;
    EXPECT_EQ(created.error(), c.error) << c.name;
  }
  // Byte order puts "Dossier" before "Déjà là" because 'o' (0x6F) is below 0xC3, the first byte of
  // "é"; no refused call left a folder behind.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Dossier", "Déjà là", "Lien mort"}));
  EXPECT_TRUE(fs::is_empty(dir / "Dossier"));

  // Names at the edges of the rules are accepted.
  for (const std::string& name : {std::string("..."), std::string(236, 'y'), std::string("Tome 1 — l'été")}) {
    // "..", "." and 237 bytes are refused, but "..." and 236 bytes pass, as does a name with a
    // dash, an apostrophe and accented letters.
    auto created = create_book(parent, name);
    EXPECT_TRUE(created.ok()) << name << ": " << created.error();
  }
}

TEST(CreateBook, AFailedStepTakesBackWhatThisCallMadeAndARetryWorks) {
  TempFolder dir;
  const std::string parent = dir.path().string();
  // The writer fails with ENOSPC for one file name and first drops a foreign file into the book
  // folder when asked; every other file goes through write_file_atomically.
  const auto failing_at = [](std::string failing_name, bool drop_foreign_file) {
    return [=](const fs::path& path, std::string_view content) -> Result<void> {
      if (path.filename() == failing_name) {
        if (drop_foreign_file) testing::put(path.parent_path() / "notes-de-l-autrice.txt", "à garder");
        return make_error(system_error_text(ENOSPC));
      }
      return write_file_atomically(path, content);
    };
  };

  auto failed = create_book(parent, "Roman", failing_at("glossaire.org", false));
  ASSERT_FALSE(failed.ok());
  // The error names the file, followed by the system text for errno 28.
  EXPECT_EQ(failed.error(), "Écriture de glossaire.org: No space left on device (os error 28)");
  // The parent is empty again, so the book folder itself was removed along with the files already
  // written.
  EXPECT_TRUE(fs::is_empty(dir.path())) << "no half-made book stays";

  // A retry under the same name succeeds, which it could not if the rolled-back folder had stayed
  // and triggered the "existe déjà" refusal.
  auto retried = create_book(parent, "Roman");
  ASSERT_TRUE(retried.ok()) << retried.error();
  EXPECT_TRUE(fs::exists(dir / "Roman" / "references.bib"));

  // What another program put into the new folder meanwhile is never removed.
  auto interrupted = create_book(parent, "Autre", failing_at("livre.org", true));
  ASSERT_FALSE(interrupted.ok());
  // The folder is kept because it holds a file this call did not make; only that file remains.
  EXPECT_EQ(names_in(dir / "Autre"), std::vector<std::string>{"notes-de-l-autrice.txt"});
}

// The command's reply is compared as dumped JSON with what "load_book" answers for the new folder.
// A second call with the same name comes back as a reply error.
TEST(CreateBook, CommandAnswersTheLoadedBook) {
  TempFolder dir;
  testing::CommandHarness harness;
  const Reply reply = harness.call("create_book", Json{{"parentDir", dir.path().string()}, {"bookName", "Essai"}});
  ASSERT_FALSE(reply.is_error()) << reply.error;
  const Reply loaded = harness.call("load_book", Json{{"path", (dir / "Essai").string()}});
  EXPECT_EQ(dump_json(reply.value), dump_json(loaded.value));
  EXPECT_EQ(harness.call("create_book", Json{{"parentDir", dir.path().string()}, {"bookName", "Essai"}}).error,
            "Le dossier « Essai » existe déjà dans " + dir.path().string());
}

}  // namespace
}  // namespace velmora
