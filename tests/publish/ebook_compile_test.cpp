// compile_ebook, get_ebook_cover and set_ebook_cover through the command table, with the real
// pandoc and every EPUB checked by epubcheck. The tests about the command line and the copy
// put a wrapper named pandoc first on PATH that records what it was given before handing over
// to the real one, or that fails the ways pandoc can.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "publish/ebook.hpp"
#include "support/command_harness.hpp"
#include "support/temp_folder.hpp"
#include "util/process.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::put;
using testing::slurp;
using testing::TempFolder;

const char* const kBibliography = R"(@book{dupont2020,
  author = {Jean Dupont},
  title = {Le Livre des Mots},
  year = {2020},
  publisher = {Éditions Tilleul}
}
)";

const char* const kManuscript = R"(#+TITLE: Les Jardins
#+AUTHOR: Claire
* Première partie :titre:
** Le départ   :TITLE:brouillon:
Elle partit à l'aube, comme le dit [cite:@dupont2020].

*Gras* au début d'une phrase.
** Notes de travail :noexport:
Paragraphe sous un titre retiré.
#+BEGIN_COMMENT
Phrase secrète du commentaire.
#+END_COMMENT
)";

// The EPUB's members by name, read with libarchive.
std::map<std::string, std::string> epub_members(const fs::path& epub) {
  std::map<std::string, std::string> members;
  archive* reader = archive_read_new();
  archive_read_support_format_zip(reader);
  if (archive_read_open_filename(reader, epub.c_str(), 1 << 16) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
      std::string content;
      char buffer[1 << 14];
      for (la_ssize_t n; (n = archive_read_data(reader, buffer, sizeof buffer)) > 0;) content.append(buffer, n);
      members[archive_entry_pathname(entry)] = std::move(content);
    }
  }
  archive_read_free(reader);
  return members;
}

std::string unzip_member(const fs::path& epub, const std::string& member) { return epub_members(epub)[member]; }

std::string unzip_listing(const fs::path& epub) {
  std::string names;
  for (const auto& [name, content] : epub_members(epub)) names += name + "\n";
  return names;
}

// Every chapter of the EPUB, concatenated, to look for what the reader will see.
std::string all_chapters(const fs::path& epub) {
  std::string text;
  for (const auto& [name, content] : epub_members(epub)) {
    if (name.rfind("EPUB/text/", 0) == 0) text += content;
  }
  return text;
}

void expect_valid_epub(const fs::path& epub) {
  auto check = run_process(ProcessRequest{.argv = {"java", "-jar", "/usr/share/java/epubcheck.jar", epub.string()}});
  ASSERT_TRUE(check.ok()) << check.error();
  const std::string report = check->stdout_text + check->stderr_text;
  EXPECT_EQ(check->exit_code, 0) << report;
  EXPECT_NE(report.find("0 fatals / 0 errors"), std::string::npos) << report;
}

void make_cover(const fs::path& path) {
  fs::create_directories(path.parent_path());
  auto made = run_process(ProcessRequest{.argv = {"convert", "-size", "120x180", "xc:steelblue", path.string()}});
  ASSERT_TRUE(made.ok() && made->exit_code == 0);
}

TEST(EbookCompile, RealPandocBuildsAValidEpubWithTitlesCitationsAndCover) {
  TempFolder root;
  const fs::path book = root / "Les Jardins";
  put(book / "livre.org", kManuscript);
  put(book / "biblio" / "refs.bib", kBibliography);
  make_cover(book / "assets" / "cover.png");

  CommandHarness h;
  Reply r = h.call("compile_ebook", Json{{"bookPath", book.string()},
                                         {"livrePath", (book / "livre.org").string()},
                                         {"coverImage", " assets/cover.png "},
                                         {"bibliography", (book / "biblio" / "refs.bib").string()}});
  ASSERT_FALSE(r.is_error()) << r.error;
  const fs::path epub = book / "build" / "Les Jardins.epub";
  EXPECT_EQ(dump_json(r.value).substr(0, 16), R"({"output_path":")");
  EXPECT_EQ(r.value["output_path"], epub.string());
  ASSERT_TRUE(r.value["log"].is_string());
  EXPECT_FALSE(fs::exists(book / "build" / "_export_livre.org"));
  EXPECT_EQ(slurp(book / "build" / "ebook_cover.path"), "assets/cover.png");
  EXPECT_EQ(slurp(book / "livre.org"), kManuscript) << "the manuscript itself is never touched";

  expect_valid_epub(epub);
  const std::string text = all_chapters(epub);
  EXPECT_NE(text.find("Première partie"), std::string::npos);
  EXPECT_NE(text.find("Le départ"), std::string::npos);
  EXPECT_EQ(text.find("brouillon"), std::string::npos) << "tags are stripped";
  EXPECT_EQ(text.find("Notes de travail"), std::string::npos) << "untitled headings are dropped";
  EXPECT_NE(text.find("Paragraphe sous un titre retiré."), std::string::npos);
  EXPECT_EQ(text.find("Phrase secrète"), std::string::npos);
  EXPECT_NE(text.find("<strong>Gras</strong> au début"), std::string::npos);
  EXPECT_NE(text.find("(Dupont 2020)"), std::string::npos) << "the citation is rendered";
  EXPECT_NE(text.find("Le Livre"), std::string::npos) << "the bibliography lists the work";
  EXPECT_NE(unzip_listing(epub).find("cover.png"), std::string::npos);
  EXPECT_NE(unzip_member(epub, "EPUB/content.opf").find("cover-image"), std::string::npos);
}

// The machine's locale must not decide the book's language: under LANG=C pandoc would write "C".
TEST(EbookCompile, EpubLanguageIsTheManuscriptsElseTheBooks) {
  const char* saved = std::getenv("LANG");
  const std::string saved_lang = saved ? saved : "";
  ::setenv("LANG", "C", 1);
  struct Case {
    const char* head;
    Json language;
    const char* expected;
  };
  const Case cases[] = {
      {"", "fr", "fr"},
      {"#+LANGUAGE: en\n", "fr", "en"},
      {"#+language: de\n", "fr", "de"},
      {"#+LANGUAGE:   \n", "es", "es"},  // a keyword without a value names nothing
      {"", " it ", "it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.head) + " / " + dump_json(c.language));
    TempFolder root;
    const fs::path book = root / "roman";
    put(book / "livre.org", std::string("#+TITLE: Le Roman\n") + c.head + "* Un :titre:\nIl pleuvait.\n");
    CommandHarness h;
    Reply r = h.call("compile_ebook", Json{{"bookPath", book.string()},
                                           {"livrePath", (book / "livre.org").string()},
                                           {"coverImage", nullptr},
                                           {"bibliography", nullptr},
                                           {"language", c.language}});
    ASSERT_FALSE(r.is_error()) << r.error;
    const fs::path epub = book / "build" / "roman.epub";
    const std::string opf = unzip_member(epub, "EPUB/content.opf");
    EXPECT_NE(opf.find(std::string("<dc:language>") + c.expected + "</dc:language>"), std::string::npos) << opf;
    EXPECT_NE(all_chapters(epub).find(std::string("xml:lang=\"") + c.expected + "\""), std::string::npos);
    expect_valid_epub(epub);
  }
  if (saved) ::setenv("LANG", saved_lang.c_str(), 1);
  else ::unsetenv("LANG");
}

TEST(EbookCompile, FolderNameThatIsNotUtf8GivesLivreEpub) {
  TempFolder root;
  const fs::path book = root / "caf\xE9";
  put(book / "livre.org", "#+TITLE: Café\n* Un :titre:\nTexte.\n");
  // A page cannot send ill-formed UTF-8: the module is called with the raw folder name.
  auto compiled = compile_ebook(book, book / "livre.org", std::nullopt, std::nullopt);
  ASSERT_TRUE(compiled.ok()) << compiled.error();
  EXPECT_TRUE(fs::is_regular_file(book / "build" / "livre.epub"));
  EXPECT_EQ(compiled->output_path, (root / "caf").string() + "\xEF\xBF\xBD/build/livre.epub");
  // The checker cannot open a path that is not UTF-8.
  fs::copy_file(book / "build" / "livre.epub", root / "livre.epub");
  expect_valid_epub(root / "livre.epub");
}

// A book received from someone else names files of the author's machine in every way through
// which pandoc would read them into the EPUB; none of them gets in, the book's image does.
TEST(EbookCompile, ReceivedBookCannotPullOtherFilesIntoTheEpub) {
  TempFolder root;
  const fs::path secret = root / "home" / "id_ed25519";
  put(secret, "CLE-PRIVEE-SECRETE\n");
  const fs::path book = root / "recu";
  put(book / "chap2.org", "CHAPITRE-INCLUS\n");
  put(book / "livre.org", "#+TITLE: Reçu\n* Un :titre:\nDébut.\n"
                          "#+INCLUDE: \"" + secret.string() + "\" example\n"
                          "  #+include: \"chap2.org\"\n"
                          "#+SETUPFILE: \"" + secret.string() + "\"\n"
                          "Avant @@html:<img src=\"" + secret.string() + "\">@@ après.\n"
                          "#+HTML: <img src=\"" + secret.string() + "\">\n"
                          "#+begin_export html\n<img src=\"" + secret.string() + "\">\n#+end_export\n"
                          "[[file:images/photo.png]]\n"
                          "Fin.\n");
  make_cover(book / "images" / "photo.png");

  auto compiled = compile_ebook(book, book / "livre.org", std::nullopt, std::nullopt);
  ASSERT_TRUE(compiled.ok()) << compiled.error();
  const fs::path epub = book / "build" / "recu.epub";
  for (const auto& [name, content] : epub_members(epub)) {
    EXPECT_EQ(content.find("CLE-PRIVEE-SECRETE"), std::string::npos) << name;
    EXPECT_EQ(content.find("CHAPITRE-INCLUS"), std::string::npos) << name;
  }
  const std::string text = all_chapters(epub);
  EXPECT_NE(text.find("Début."), std::string::npos);
  EXPECT_NE(text.find("Avant après."), std::string::npos) << text;
  EXPECT_NE(text.find("Fin."), std::string::npos);
  EXPECT_NE(unzip_listing(epub).find(".png"), std::string::npos) << "the book's image stays";
  EXPECT_NE(compiled->log.find("Directive ignorée (elle ferait lire à pandoc un fichier hors du livre), ligne 4 : #+INCLUDE: "),
            std::string::npos)
      << compiled->log;
  EXPECT_FALSE(fs::exists(book / "build" / "_export_sans_balisage.lua"));
  expect_valid_epub(epub);
}

// Records its arguments, working folder and the copy it was given, then behaves as
// FAKE_PANDOC asks: "ok" runs the real pandoc after a line on each output.
const char* const kFakePandoc = R"(#!/bin/sh
printf '%s\n' "$@" > "$FAKE_PANDOC_RECORD/args"
pwd > "$FAKE_PANDOC_RECORD/cwd"
cp "$1" "$FAKE_PANDOC_RECORD/copy"
case "$FAKE_PANDOC" in
  ok) echo "  sortie" ; echo "avertissement  " >&2 ; exec "$REAL_PANDOC" "$@" ;;
  loud) echo "pandoc: Could not find image" >&2 ; exit 1 ;;
  silent) exit 4 ;;
  nofile) exit 0 ;;
esac
)";

class EbookCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = std::getenv("PATH");
    auto real = run_process(ProcessRequest{.argv = {"sh", "-c", "command -v pandoc"}});
    ASSERT_TRUE(real.ok() && real->exit_code == 0) << "pandoc is needed";
    ::setenv("REAL_PANDOC", real->stdout_text.substr(0, real->stdout_text.find('\n')).c_str(), 1);
    put(tools / "pandoc", kFakePandoc);
    ::chmod((tools / "pandoc").c_str(), 0755);
    fs::create_directories(record);
    ::setenv("PATH", (tools.string() + ":" + saved_path_).c_str(), 1);
    ::setenv("FAKE_PANDOC_RECORD", record.c_str(), 1);
    ::setenv("FAKE_PANDOC", "ok", 1);
    put(book / "livre.org", "#+TITLE: Essai\n* Un :titre:\nTexte [cite:@dupont2020].\n");
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("FAKE_PANDOC");
    ::unsetenv("FAKE_PANDOC_RECORD");
    ::unsetenv("REAL_PANDOC");
  }
  Reply compile(Json cover = nullptr, Json bibliography = nullptr) {
    return h.call("compile_ebook", Json{{"bookPath", book.string()},
                                        {"livrePath", (book / "livre.org").string()},
                                        {"coverImage", cover},
                                        {"bibliography", bibliography}});
  }
  // A compilation that succeeded and whose EPUB epubcheck accepts.
  void expect_compiled(const Reply& r) {
    ASSERT_FALSE(r.is_error()) << r.error;
    expect_valid_epub(epub());
  }
  std::string args() { return slurp(record / "args"); }
  std::string copy() { return slurp(record / "copy"); }
  fs::path epub() const { return book / "build" / "livre-test.epub"; }

  TempFolder root;
  fs::path tools = root / "tools";
  fs::path record = root / "record";
  fs::path book = root / "livre-test";
  std::string saved_path_;
  CommandHarness h;
};

TEST_F(EbookCommandLine, ArgumentsInOrderRunInTheBookFolder) {
  put(book / "refs.bib", kBibliography);
  make_cover(book / "assets" / "c.png");
  Reply r = compile("assets/c.png", (book / "refs.bib").string());
  ASSERT_FALSE(r.is_error()) << r.error;
  const std::string b = book.string();
  EXPECT_EQ(args(), b + "/build/_export_livre.org\n-o\n" + b + "/build/livre-test.epub\n--from=org+citations\n" +
                        "--to=epub3\n--resource-path=" + b + ":assets:images:inspirations\n" +
                        "--lua-filter=build/_export_sans_balisage.lua\n--bibliography\n" + b +
                        "/refs.bib\n--citeproc\n--epub-cover-image\n" + b + "/assets/c.png\n");
  EXPECT_EQ(fs::canonical(fs::path(slurp(record / "cwd").substr(0, slurp(record / "cwd").size() - 1))),
            fs::canonical(book));
  EXPECT_EQ(copy(), "#+bibliography: refs.bib\n#+TITLE: Essai\n* Un\nTexte [cite:@dupont2020].");
  EXPECT_EQ(r.value["log"], "sortie\navertissement") << "stdout then stderr, trimmed";
  EXPECT_FALSE(fs::exists(book / "build" / "_export_livre.org"));
  expect_valid_epub(epub());
  EXPECT_NE(all_chapters(epub()).find("(Dupont 2020)"), std::string::npos);
}

TEST_F(EbookCommandLine, BibliographyLineFollowsWhereTheFileIs) {
  TempFolder elsewhere;
  put(elsewhere / "refs.bib", kBibliography);
  put(book / "refs.bib", kBibliography);

  // Outside the book: the directive names the full path.
  expect_compiled(compile(nullptr, (elsewhere / "refs.bib").string()));
  EXPECT_EQ(copy(), "#+bibliography: " + (elsewhere / "refs.bib").string() + "\n#+TITLE: Essai\n* Un\nTexte [cite:@dupont2020].");
  EXPECT_NE(all_chapters(epub()).find("(Dupont 2020)"), std::string::npos);

  // A path that is no file adds neither the line nor the arguments.
  expect_compiled(compile(nullptr, (book / "absent.bib").string()));
  EXPECT_EQ(copy(), "#+TITLE: Essai\n* Un\nTexte [cite:@dupont2020].");
  EXPECT_EQ(args().find("--bibliography"), std::string::npos);

  // A manuscript with its own directive gets no second one, but pandoc still gets the file.
  put(book / "livre.org", "#+TITLE: Essai\n#+bibliography: autre.bib\nTexte.");
  expect_compiled(compile(nullptr, (book / "refs.bib").string()));
  EXPECT_EQ(copy(), "#+TITLE: Essai\n#+bibliography: autre.bib\nTexte.");
  EXPECT_NE(args().find("--bibliography\n" + (book / "refs.bib").string() + "\n--citeproc\n"), std::string::npos);

  // An empty manuscript: the copy is the directive alone.
  put(book / "livre.org", "");
  ::setenv("FAKE_PANDOC", "nofile", 1);  // pandoc would refuse a book without a title
  compile(nullptr, (book / "refs.bib").string());
  EXPECT_EQ(copy(), "#+bibliography: refs.bib\n");
}

TEST_F(EbookCommandLine, CoverComesFromTheArgumentOrTheStoredChoice) {
  make_cover(book / "assets" / "c.png");
  ASSERT_FALSE(h.call("set_ebook_cover", Json{{"bookPath", book.string()}, {"coverPath", "assets/c.png"}}).is_error());
  expect_compiled(compile());
  EXPECT_NE(args().find("--epub-cover-image\n" + (book / "assets" / "c.png").string() + "\n"), std::string::npos);
  EXPECT_NE(unzip_listing(epub()).find("cover"), std::string::npos);

  // The stored cover's file was deleted: no cover, no error.
  fs::remove(book / "assets" / "c.png");
  expect_compiled(compile());
  EXPECT_EQ(args().find("--epub-cover-image"), std::string::npos);

  // A blank cover clears the choice and compiles without a cover.
  make_cover(book / "assets" / "c.png");
  expect_compiled(compile("  "));
  EXPECT_EQ(args().find("--epub-cover-image"), std::string::npos);
  EXPECT_EQ(slurp(book / "build" / "ebook_cover.path"), "");

  // A cover passed that does not exist is stored, then refused; the copy is gone.
  Reply r = compile("assets/manquante.png");
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error, "Image de couverture introuvable: " + (book / "assets" / "manquante.png").string());
  EXPECT_EQ(slurp(book / "build" / "ebook_cover.path"), "assets/manquante.png");
  EXPECT_FALSE(fs::exists(book / "build" / "_export_livre.org"));
}

TEST_F(EbookCommandLine, FailuresAnswerTheirTexts) {
  struct Case {
    const char* mode;
    std::string error;
  };
  for (const Case& c : {Case{"loud", "pandoc: Could not find image"}, Case{"silent", "La compilation pandoc a échoué."},
                        Case{"nofile", "Compilation terminée mais le fichier .epub est absent."}}) {
    ::setenv("FAKE_PANDOC", c.mode, 1);
    Reply r = compile();
    ASSERT_TRUE(r.is_error()) << c.mode;
    EXPECT_EQ(r.error, c.error) << c.mode;
    EXPECT_FALSE(fs::exists(book / "build" / "_export_livre.org")) << c.mode;
  }

  // An EPUB left by an earlier run is not taken for this run's result.
  ::setenv("FAKE_PANDOC", "ok", 1);
  expect_compiled(compile());
  ::setenv("FAKE_PANDOC", "nofile", 1);
  EXPECT_EQ(compile().error, "Compilation terminée mais le fichier .epub est absent.");

  ::setenv("PATH", (root / "empty").c_str(), 1);
  EXPECT_EQ(compile().error,
            "Impossible de lancer pandoc: No such file or directory (os error 2). Est-il installé ?");
  EXPECT_FALSE(fs::exists(book / "build" / "_export_livre.org"));
}

TEST_F(EbookCommandLine, RefusalsBeforePandocRuns) {
  Reply r = h.call("compile_ebook", Json{{"bookPath", book.string()},
                                         {"livrePath", (book / "absent.org").string()},
                                         {"coverImage", nullptr},
                                         {"bibliography", nullptr}});
  EXPECT_EQ(r.error, "livre.org introuvable.");
  EXPECT_FALSE(fs::exists(book / "build"));

  put(book / "livre.org", "caf\xE9");
  EXPECT_EQ(compile().error, "Lecture livre.org: Invalid or incomplete multibyte or wide character (os error 84)");
  EXPECT_FALSE(fs::exists(record / "args")) << "pandoc never ran";

  TempFolder other;
  put(other / "livre.org", "x");
  put(other / "build", "a file where the folder should be");
  r = h.call("compile_ebook", Json{{"bookPath", other.path().string()},
                                   {"livrePath", (other / "livre.org").string()},
                                   {"coverImage", nullptr},
                                   {"bibliography", nullptr}});
  EXPECT_EQ(r.error, "build/: Not a directory (os error 20)");
}

TEST(EbookCover, StoredChoiceComesBackAsAFullPath) {
  TempFolder root;
  const fs::path book = root / "livre";
  TempFolder elsewhere;
  put(book / "assets" / "c.png", "png");
  put(elsewhere / "abs.png", "png");
  CommandHarness h;
  const auto get = [&] { return h.call("get_ebook_cover", Json{{"bookPath", book.string()}}).value; };
  const auto set = [&](const std::string& cover) {
    return h.call("set_ebook_cover", Json{{"bookPath", book.string()}, {"coverPath", cover}});
  };

  EXPECT_EQ(get(), nullptr) << "no build folder yet";
  ASSERT_EQ(set("\tassets/c.png\u00a0\n").value, nullptr);
  EXPECT_EQ(slurp(book / "build" / "ebook_cover.path"), "assets/c.png");
  EXPECT_EQ(get(), (book / "assets" / "c.png").string());
  ASSERT_FALSE(set((elsewhere / "abs.png").string()).is_error());
  EXPECT_EQ(get(), (elsewhere / "abs.png").string());
  ASSERT_FALSE(set("assets/absente.png").is_error());
  EXPECT_EQ(get(), nullptr);
  ASSERT_FALSE(set("   ").is_error());
  EXPECT_EQ(get(), nullptr);
  put(book / "build" / "ebook_cover.path", "caf\xE9.png");
  EXPECT_EQ(get(), nullptr) << "a file that is not UTF-8 reads as no cover";
}

TEST(EbookCover, StoringFailuresAnswerTheSystemText) {
  TempFolder root;
  put(root / "fichier", "x");
  CommandHarness h;
  // The build folder cannot be made: the system's text alone.
  Reply r = h.call("set_ebook_cover", Json{{"bookPath", (root / "fichier").string()}, {"coverPath", "c.png"}});
  EXPECT_EQ(r.error, "Not a directory (os error 20)");

  // The file cannot be written: with the cover's own prefix.
  fs::create_directories(root / "livre" / "build" / "ebook_cover.path");
  r = h.call("set_ebook_cover", Json{{"bookPath", (root / "livre").string()}, {"coverPath", "c.png"}});
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error.rfind("Impossible d'enregistrer la couverture: ", 0), 0u) << r.error;
}

}  // namespace
}  // namespace velmora
