/*
 * Tests load_book and the "load_book" command. It checks which files a book folder must hold and
 * how the tasks file and bibliography are picked from the listing. It also checks which failures
 * are named and that they create nothing, and how links or repositories leading outside the folder
 * are reported in links_out. Each case builds a book in a fresh TempFolder with put_required_files
 * and put, then compares the loaded result, its JSON or its error text. The last test covers
 * book_name_from_path.
 */
#include "book/book_project.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/command_harness.hpp"
#include "support/temp_folder.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::TempFolder;

// These four names are the files load_book requires; no tasks file is made here, because several
// tests vary it or leave it out.
void put_required_files(const fs::path& folder) {
  for (const char* name : {"livre.org", "intrigues.org", "personnages.org", "notes_intention.org"}) {
    put(folder / name, "* x\n");
  }
}

TEST(LoadBook, MinimalBookAnswersEveryKeyInOrderAndGetsItsSubfolders) {
  TempFolder dir;
  const fs::path book = dir / "roman";
  put_required_files(book);
  put(book / "taches.org", "");
  testing::CommandHarness harness;
  // The reply's "path" echoes the argument with its trailing slash, while every file path below is
  // built on the folder without it.
  const std::string given = book.string() + "/";  // a trailing separator is kept as received

  const Reply reply = harness.call("load_book", Json{{"path", given}});
  ASSERT_FALSE(reply.is_error()) << reply.error;
  const std::string b = book.string();
  // Compared as dumped JSON, so key order and nulls for absent optional files both matter, and
  // links_out is an empty array when nothing leads out.
  const Json expected = {
      {"path", given},
      {"name", "roman"},
      {"files",
       {{"livre", b + "/livre.org"},
        {"intrigues", b + "/intrigues.org"},
        {"personnages", b + "/personnages.org"},
        {"notes_intention", b + "/notes_intention.org"},
        {"taches", b + "/taches.org"},
        {"glossaire", nullptr},
        {"suivi", nullptr},
        {"frequence_mots", nullptr},
        {"occurrences_personnages", nullptr},
        {"intrigues_csv", nullptr},
        {"bibliography", nullptr},
        {"suivi_git", nullptr}}},
      {"assets_dir", b + "/assets"},
      {"build_dir", b + "/build"},
      {"inspirations_dir", b + "/inspirations"},
      {"images_dir", b + "/images"},
      {"links_out", Json::array()},
  };
  EXPECT_EQ(dump_json(reply.value), dump_json(expected));
  // Loading makes the four subfolders when they are missing.
  for (const char* sub : {"assets", "build", "inspirations", "images"}) EXPECT_TRUE(fs::is_directory(book / sub)) << sub;

  // Every optional file present is reported by its path.
  for (const char* name : {"glossaire.org", "suivi_livre.csv", "frequence_mots_top500.csv", "occurrences_personnages.csv",
                           "intrigues.csv", "refs.bib", "suivi_git.csv"}) {
    put(book / name, "");
  }
  const Json full = harness.call("load_book", Json{{"path", b}}).value;
  EXPECT_EQ(full["files"]["glossaire"], b + "/glossaire.org");
  EXPECT_EQ(full["files"]["suivi"], b + "/suivi_livre.csv");
  EXPECT_EQ(full["files"]["frequence_mots"], b + "/frequence_mots_top500.csv");
  EXPECT_EQ(full["files"]["occurrences_personnages"], b + "/occurrences_personnages.csv");
  EXPECT_EQ(full["files"]["intrigues_csv"], b + "/intrigues.csv");
  EXPECT_EQ(full["files"]["bibliography"], b + "/refs.bib");
  EXPECT_EQ(full["files"]["suivi_git"], b + "/suivi_git.csv");
}

// Entries to make in the book folder: a name ending in "/" is a folder, "->" a link.
struct Layout {
  const char* description;
  std::vector<std::string> entries;
  std::string taches;        // expected file name, or "" for the tasks error
  std::string bibliography;  // expected file name, or "" for null
};

// Byte order decides among plain matches, but taches.org and references.bib win over it. Without
// references.bib, bibliographie.bib is chosen over refs.bib. Folders never match; case matters,
// yet tachesX.org matches; hidden names count, so ".bib" sorts first; links to files count; and
// names not in UTF-8 are skipped, though 0x80 sorts before 0xC3.
TEST(LoadBook, TasksFileAndBibliographyAreChosenFromTheListingInByteOrder) {
  const Layout layouts[] = {
      {"plain names", {"taches_b.org", "taches_a.org", "zeta.bib", "alpha.bib"}, "taches_a.org", "alpha.bib"},
      {"exact names first", {"taches_a.org", "taches.org", "refs.bib", "references.bib", "a.bib"}, "taches.org",
       "references.bib"},
      {"second known bibliography", {"taches.org", "refs.bib", "bibliographie.bib"}, "taches.org", "bibliographie.bib"},
      {"folders do not count", {"taches_a.org/", "taches_b.org", "a.bib/", "b.bib"}, "taches_b.org", "b.bib"},
      {"only a folder", {"taches_x.org/"}, "", ""},
      {"case matters", {"Taches_a.org", "taches_a.ORG", "tachesX.org"}, "tachesX.org", ""},
      {"dot names and bare suffix", {"taches.org", "zeta.bib", ".bib", ".cache.bib"}, "taches.org", ".bib"},
      {"links are followed", {"taches_l.org->../elsewhere.org", "taches_m.org", "a.bib->../elsewhere.bib"},
       "taches_l.org", "a.bib"},
      {"names not in UTF-8 are passed over", {"taches_\x80.org", "taches_\xC3\xA9.org", "\x80.bib", "\xC3\xA9.bib"},
       "taches_\xC3\xA9.org", "\xC3\xA9.bib"},
  };
  for (const auto& layout : layouts) {
    TempFolder dir;
    // A folder path that a glob would read as a pattern.
    const fs::path book = dir / "roman [v2] * ?";
    put_required_files(book);
    put(dir / "elsewhere.org", "");
    put(dir / "elsewhere.bib", "");
    for (const std::string& entry : layout.entries) {
      if (entry.back() == '/') {
        fs::create_directories(book / entry.substr(0, entry.size() - 1));
      } else if (const auto arrow = entry.find("->"); arrow != std::string::npos) {
        // The link target is relative to the book folder, so "../elsewhere.org" reaches the file
        // made beside the book.
        fs::create_symlink(entry.substr(arrow + 2), book / entry.substr(0, arrow));
      } else {
        put(book / entry, "");
      }
    }
    auto loaded = load_book(book.string());
    // An empty expected tasks name means this layout must fail with the tasks error.
    if (layout.taches.empty()) {
      ASSERT_FALSE(loaded.ok()) << layout.description;
      EXPECT_EQ(loaded.error(), "Fichier taches*.org introuvable.") << layout.description;
      continue;
    }
    ASSERT_TRUE(loaded.ok()) << layout.description << ": " << loaded.error();
    EXPECT_EQ(loaded->files.taches, (book / layout.taches).string()) << layout.description;
    if (layout.bibliography.empty()) {
      EXPECT_FALSE(loaded->files.bibliography.has_value()) << layout.description;
    } else {
      EXPECT_EQ(loaded->files.bibliography.value_or("null"), (book / layout.bibliography).string()) << layout.description;
    }
  }
}

// Checks run in a fixed order and stop at the first failure. With livre.org and intrigues.org both
// missing, only livre.org is named. A required name that is a folder counts as missing.
TEST(LoadBook, FailuresNameTheFirstProblemAndWriteNothing) {
  struct Case {
    const char* description;
    std::vector<std::string> files;  // a name ending in "/" is made as a folder
    std::string error;
  } cases[] = {
      {"missing folder", {}, "Le chemin n'est pas un dossier."},
      {"no livre nor intrigues", {"personnages.org", "notes_intention.org", "taches.org", "x/"},
       "livre.org introuvable dans ce dossier."},
      {"no personnages", {"livre.org", "intrigues.org", "notes_intention.org", "taches.org"},
       "personnages.org introuvable dans ce dossier."},
      {"notes_intention is a folder", {"livre.org", "intrigues.org", "personnages.org", "notes_intention.org/"},
       "notes_intention.org introuvable dans ce dossier."},
      {"no tasks file", {"livre.org", "intrigues.org", "personnages.org", "notes_intention.org"},
       "Fichier taches*.org introuvable."},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    const fs::path book = dir / "roman";
    for (const std::string& file : c.files) {
      if (file.back() == '/') {
        fs::create_directories(book / file);
      } else {
        put(book / file, "");
      }
    }
    auto loaded = load_book(book.string());
    ASSERT_FALSE(loaded.ok()) << c.description;
    EXPECT_EQ(loaded.error(), c.error) << c.description;
    // No assets folder appears, so all of these checks come before any subfolder is made.
    EXPECT_FALSE(fs::exists(book / "assets")) << c.description;
  }

  TempFolder dir;
  put(dir / "plain-file", "");
  EXPECT_EQ(load_book((dir / "plain-file").string()).error(), "Le chemin n'est pas un dossier.");
  put_required_files(dir / "roman");
  put(dir / "roman" / "taches.org", "");
  put(dir / "roman" / "build", "a file where a folder should be");
  // A file already named build makes the folder creation fail with EEXIST (17), and the file keeps
  // its content.
  EXPECT_EQ(load_book((dir / "roman").string()).error(), "Impossible de créer build/: File exists (os error 17)");
  // Subfolders made before the one that fails are not taken back.
  EXPECT_TRUE(fs::is_directory(dir / "roman" / "assets")) << "folders made before the failure stay";
  EXPECT_EQ(testing::slurp(dir / "roman" / "build"), "a file where a folder should be");
}

// A link to nothing where a starter file may be created is refused rather than written through,
// and nothing appears at its target.
TEST(LoadBook, AStarterPlaceHeldByALinkToNothingIsRefusedAndNothingIsMadeAnywhere) {
  for (const std::string name : {"glossaire.org", "book_meta.org"}) {
    TempFolder dir;
    const fs::path book = dir / "roman";
    const fs::path outside = dir / "ailleurs";
    put_required_files(book);
    put(book / "taches.org", "");
    fs::create_directories(outside);
    fs::create_symlink(outside / name, book / name);

    auto loaded = load_book(book.string());
    ASSERT_FALSE(loaded.ok()) << name;
    EXPECT_EQ(loaded.error(), name + " est un lien symbolique vers " + (outside / name).string() +
                                  ", qui n'existe pas ; aucun fichier n'est créé à travers un lien.");
    // The outside folder stays empty, so no file was created through the link.
    EXPECT_TRUE(fs::is_empty(outside)) << name;
    EXPECT_FALSE(fs::exists(book / "assets")) << name;

    // Once the link leads to a file, the book opens through it.
    put(outside / name, "* Glossaire\n");
    // Once the target exists, loading succeeds, and the glossary is reported at its place in the
    // book, not at the link's target.
    auto through = load_book(book.string());
    ASSERT_TRUE(through.ok()) << name << ": " << through.error();
    if (name == "glossaire.org") {
      EXPECT_EQ(through->files.glossaire.value_or("null"), (book / name).string());
    }
  }
}

// In Latin-1, "é" and "à" are single bytes from 0xE0 up that are not followed by continuation
// bytes, so the text fails UTF-8 decoding.
TEST(LoadBook, AnOrgFileThatIsNotTextIsNamedAndNothingIsMade) {
  const std::string latin1 = "* Chapitre\nL'\xE9t\xE9 \xE0 Lyon\n";  // accented letters in Latin-1
  struct Case {
    const char* description;
    std::vector<std::pair<std::string, std::string>> files;  // laid over a readable minimal book
    std::string error;
  } cases[] = {
      {"the manuscript", {{"livre.org", latin1}}, "Lecture impossible de livre.org: stream did not contain valid UTF-8"},
      {"the first in the book's order", {{"personnages.org", latin1}, {"intrigues.org", latin1}},
       "Lecture impossible de intrigues.org: stream did not contain valid UTF-8"},
      {"a tasks file found by its pattern", {{"taches_tome1.org", latin1}},
       "Lecture impossible de taches_tome1.org: stream did not contain valid UTF-8"},
      {"a glossary that is present", {{"taches.org", ""}, {"glossaire.org", latin1}},
       "Lecture impossible de glossaire.org: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    const fs::path book = dir / "roman";
    put_required_files(book);
    for (const auto& [name, text] : c.files) put(book / name, text);
    // Adds the usual tasks file unless the case supplies one under either name.
    if (!fs::exists(book / "taches.org") && !fs::exists(book / "taches_tome1.org")) put(book / "taches.org", "");
    std::vector<std::string> before;
    for (const auto& entry : fs::directory_iterator(book)) before.push_back(entry.path().filename().string());

    auto loaded = load_book(book.string());
    ASSERT_FALSE(loaded.ok()) << c.description;
    EXPECT_EQ(loaded.error(), c.error) << c.description;
    std::vector<std::string> after;
    for (const auto& entry : fs::directory_iterator(book)) after.push_back(entry.path().filename().string());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    // Sorting both listings lets them be compared regardless of directory order; an equal listing
    // means no subfolder or starter file was made.
    EXPECT_EQ(after, before) << c.description << ": nothing is made in a book that cannot open";
  }
}

// A received book may hold a named pipe where the opening reads a file: the book is refused at
// once, naming the file, before the page could wait on the pipe. Nothing is made.
TEST(LoadBook, APipeInThePlaceOfAFileTheOpeningReadsIsNamed) {
  for (const std::string name : {"book_meta.org", "suivi_livre.csv", "glossaire.org", "suivi_git.csv"}) {
    TempFolder dir;
    const fs::path book = dir / "roman";
    put_required_files(book);
    put(book / "taches.org", "");
    // The FIFO takes the file's place; its type must be checked before the file is opened for
    // reading.
    ASSERT_EQ(::mkfifo((book / name).c_str(), 0600), 0);
    auto loaded = load_book(book.string());
    ASSERT_FALSE(loaded.ok()) << name;
    EXPECT_EQ(loaded.error(), "Lecture impossible de " + name +
                                  ": ce n'est pas un fichier ordinaire (un tube, un périphérique ou une socket)");
    // The refusal comes before the subfolders are made.
    EXPECT_FALSE(fs::exists(book / "assets")) << name;
  }
}

// Each of the book's files that is a link leading out of the folder is named with the place it
// leads to, for the page to ask the author before writing through it. Links that stay inside,
// and a book folder that is itself reached through a link, are not reported.
TEST(LoadBook, FilesThatLeadOutOfTheFolderAreReportedWithWhereTheyLead) {
  TempFolder dir;
  const fs::path real = dir / "disque" / "roman";
  put_required_files(real);
  put(real / "taches.org", "");
  put(real / "notes" / "personnages.org", "* Personnages\n");
  fs::remove(real / "personnages.org");
  // A relative link that stays inside the folder is not reported.
  fs::create_symlink("notes/personnages.org", real / "personnages.org");
  put(dir / "home" / ".profile", "export A=1\n");
  // This relative link climbs out of the disque/roman tree to home/.profile, so it is reported
  // with that target.
  fs::create_symlink("../../home/.profile", real / "glossaire.org");
  put(dir / "home" / "meta.org", "");
  fs::create_symlink(dir / "home" / "meta.org", real / "book_meta.org");
  // The book is loaded through this link, so reported paths start with raccourci while targets are
  // fully resolved.
  fs::create_symlink(real, dir / "raccourci");  // the book folder reached through a link
  // Translations and pictures read from outside are named too; those inside are not.
  put(dir / "home" / "livre.en.org", "");
  put(real / "i18n" / "livre.es.org", "");
  fs::create_symlink(dir / "home" / "livre.en.org", real / "i18n" / "livre.en.org");
  // A translation linking to another translation inside i18n is not reported.
  fs::create_symlink("livre.es.org", real / "i18n" / "livre.it.org");
  put(dir / "home" / "photo.png", "");
  put(real / "inspirations" / "ici.png", "");
  fs::create_symlink(dir / "home" / "photo.png", real / "inspirations" / "photo.png");
  fs::create_directories(dir / "home" / "images");
  // A whole images folder leading out is reported once, as a picture.
  fs::create_directory_symlink(dir / "home" / "images", real / "images");

  const fs::path book = dir / "raccourci";
  auto loaded = load_book(book.string() + "/");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const Json links = to_json(*loaded)["links_out"];
  const auto out = [](const char* file, const std::string& path, const fs::path& target, const char* kind) {
    return Json{{"file", file}, {"path", path}, {"target", target.string()}, {"kind", kind}};
  };
  const std::string b = book.string();
  // Reports come in this order: starter files, then translations, then pictures. book_meta.org's
  // path is joined to the argument as given, trailing slash included, so it carries two
  // separators.
  const Json expected = Json::array({
      out("glossaire.org", b + "/glossaire.org", dir / "home/.profile", "file"),
      out("book_meta.org", b + "//book_meta.org", dir / "home/meta.org", "file"),
      out("i18n/livre.en.org", b + "/i18n/livre.en.org", dir / "home/livre.en.org", "translation"),
      out("inspirations/photo.png", b + "/inspirations/photo.png", dir / "home/photo.png", "picture"),
      out("images", b + "/images", dir / "home/images", "picture"),
  });
  EXPECT_EQ(dump_json(links), dump_json(expected));

  // A whole i18n/ folder leading out names each translation in it.
  fs::rename(real / "i18n", dir / "home" / "i18n");
  fs::create_directory_symlink(dir / "home" / "i18n", real / "i18n");
  loaded = load_book(b);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  std::vector<std::string> translations;
  const Json reported = to_json(*loaded)["links_out"];
  for (const Json& link : reported) {
    if (link["kind"].get<std::string>() == "translation") translations.push_back(link["file"].get<std::string>() + " -> " + link["target"].get<std::string>());
  }
  const std::string home = (dir / "home").string();
  EXPECT_EQ(translations, (std::vector<std::string>{"i18n/livre.en.org -> " + home + "/livre.en.org",
                                                    "i18n/livre.es.org -> " + home + "/i18n/livre.es.org",
                                                    "i18n/livre.it.org -> " + home + "/i18n/livre.es.org"}));
}

// A repository outside the book (a `.git` file naming one elsewhere, a `.git` link out, or a
// `commondir` leading out) is reported with where it lies, every link resolved, for the page to
// name it in the same question; one inside is not, nor a place that is not there.
TEST(LoadBook, ARepositoryOutsideTheBookIsReported) {
  // Each case builds its .git entry against an outside folder where depot/.git always exists, and
  // a .depot folder inside the book.
  struct Case {
    const char* description;
    std::function<void(const fs::path& book, const fs::path& outside)> make;
    std::string expected;  // the target, relative to the outside folder; "" for nothing reported
  } cases[] = {
      {"a gitdir file naming an absolute place",
       [](const fs::path& book, const fs::path& outside) { put(book / ".git", "gitdir: " + (outside / "depot/.git").string() + "\n"); },
       "depot/.git"},
      {"a gitdir file naming a relative place above the book",
       [](const fs::path& book, const fs::path&) { put(book / ".git", "gitdir: ../dehors/depot/.git\r\n"); }, "depot/.git"},
      {"a link out", [](const fs::path& book, const fs::path& outside) { fs::create_directory_symlink(outside / "depot/.git", book / ".git"); },
       "depot/.git"},
      {"a gitdir file reaching the place through a link on the way",
       [](const fs::path& book, const fs::path& outside) {
         // The reported target is the resolved path, without the raccourci link.
         fs::create_directory_symlink(outside, outside.parent_path() / "raccourci");
         put(book / ".git", "gitdir: " + (outside.parent_path() / "raccourci/depot/.git").string() + "\n");
       },
       "depot/.git"},
      {"a repository inside whose commondir names one outside",
       [](const fs::path& book, const fs::path& outside) {
         fs::create_directories(book / ".git");
         put(book / ".git/commondir", (outside / "depot/.git").string() + "\n");
       },
       "depot/.git"},
      {"a gitdir file naming nothing there",
       [](const fs::path& book, const fs::path& outside) { put(book / ".git", "gitdir: " + (outside / "absent").string() + "\n"); }, ""},
      {"a gitdir file naming a place inside",
       [](const fs::path& book, const fs::path&) { put(book / ".git", "gitdir: .depot\n"); }, ""},
      {"a repository folder", [](const fs::path& book, const fs::path&) { fs::create_directories(book / ".git"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    TempFolder dir;
    const fs::path book = dir / "roman";
    const fs::path outside = dir / "dehors";
    put_required_files(book);
    put(book / "taches.org", "");
    fs::create_directories(outside / "depot/.git");
    fs::create_directories(book / ".depot");
    c.make(book, outside);
    auto loaded = load_book(book.string());
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const Json links = to_json(*loaded)["links_out"];
    if (c.expected.empty()) {
      EXPECT_EQ(dump_json(links), "[]");
    } else {
      EXPECT_EQ(dump_json(links), dump_json(Json::array({Json{{"file", ".git"},
                                                               {"path", (book / ".git").string()},
                                                               {"target", (outside / c.expected).string()},
                                                               {"kind", "repository"}}})));
    }
  }
}

// Trailing slashes and a final "/." are dropped. "/", "..", "." and a last component not in UTF-8
// give "livre", while the UTF-8 "ré" is kept.
TEST(LoadBook, NameIsTheLastComponentOrLivre) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/a/roman", "roman"}, {"/home/a/roman/", "roman"}, {"/home/a/roman//.", "roman"},
      {"roman", "roman"},         {"/", "livre"},              {"/home/a/roman/..", "livre"},
      {".", "livre"},             {"/home/a/r\xC3\xA9", "r\xC3\xA9"}, {"/home/a/r\xE9", "livre"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(book_name_from_path(path), name) << path;
}

}  // namespace
}  // namespace velmora
