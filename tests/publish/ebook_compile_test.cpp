// compile_ebook, get_ebook_cover and set_ebook_cover through the command table, with the real
// pandoc and every EPUB checked by epubcheck. The tests about the command line and the copy
// put a wrapper named pandoc first on PATH that records what it was given before handing over
// to the real one, or that fails the ways pandoc can.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "publish/ebook.hpp"
#include "support/command_harness.hpp"
#include "publish/text_tools.hpp"
#include "support/temp_folder.hpp"
#include "util/confined_folder.hpp"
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
  const std::string package = unzip_member(epub, "EPUB/content.opf");
  EXPECT_NE(package.find("cover-image"), std::string::npos);
  // pandoc's sandbox dates the book 1970; it is dated the year it is compiled.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  EXPECT_NE(package.find("<meta property=\"dcterms:modified\">" + std::to_string(1900 + utc.tm_year) + "-"),
            std::string::npos)
      << package;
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

// Every spelling of a directive that pandoc reads, carriage returns hidden anywhere in its
// keyword included: none of the outside files reaches the EPUB, and the log names each line.
TEST(EbookCompile, NoSpellingOfADirectivePullsAnOutsideFileIntoTheEpub) {
  TempFolder root;
  const fs::path book = root / "recu";
  struct Spelling {
    std::string line;   // "{}" stands for the outside file
    std::size_t shown;  // the line the editor shows it on: a lone carriage return ends a line there
  };
  const Spelling spellings[] = {
      {"#+INCLUDE: \"{}\"", 4},           {"\r#+INCLUDE: \"{}\"", 6},   {"#\r+INCLUDE: \"{}\"", 7},
      {"#+INC\rLUDE: \"{}\"", 9},          {"#+INCLUDE\r: \"{}\" example", 11}, {"#+include: \"{}\"", 13},
      {"   #+Include: \"{}\"", 14},        {"\t#+SETUPFILE: \"{}\"", 15}, {"#+setup\rfile: \"{}\"", 16},
  };
  std::string manuscript = "#+TITLE: Reçu\r\n* Un :titre:\nDébut.\n";
  std::vector<std::string> named;
  for (std::size_t i = 0; i < std::size(spellings); ++i) {
    const fs::path secret = root / "dehors" / ("secret" + std::to_string(i) + ".org");
    put(secret, "MARQUE-HORS-DU-LIVRE-" + std::to_string(i) + "\n");
    std::string line = spellings[i].line;
    line.replace(line.find("{}"), 2, secret.string());
    manuscript += line + "\n";
    std::string read = line;
    std::erase(read, '\r');
    named.push_back("ligne " + std::to_string(spellings[i].shown) + " : " + std::string(trim_white_space(read)));
  }
  put(book / "livre.org", manuscript + "Fin.\n");

  auto compiled = compile_ebook(book, book / "livre.org", std::nullopt, std::nullopt);
  ASSERT_TRUE(compiled.ok()) << compiled.error();
  const fs::path epub = book / "build" / "recu.epub";
  for (const auto& [name, content] : epub_members(epub)) {
    EXPECT_EQ(content.find("MARQUE-HORS-DU-LIVRE"), std::string::npos) << name;
  }
  const std::string text = all_chapters(epub);
  EXPECT_NE(text.find("Début."), std::string::npos);
  EXPECT_NE(text.find("Fin."), std::string::npos);
  for (const std::string& line : named) {
    EXPECT_NE(compiled->log.find("Directive ignorée (elle ferait lire à pandoc un fichier hors du livre), " + line), std::string::npos)
        << line << "\n" << compiled->log;
  }
  expect_valid_epub(epub);
}

// Citations written as the bibliography view advises are citations in the EPUB, with the
// reference list drawn from the book's bibliography.
TEST(EbookCompile, CitationsInTheAdvisedFormAreCitedAndListed) {
  TempFolder root;
  const fs::path book = root / "essai";
  put(book / "references.bib", kBibliography);
  put(book / "livre.org", "#+TITLE: Essai\n* Un :titre:\nComme le dit [@dupont2020].\n\nAilleurs [voir @dupont2020, p. 42].\n\n"
                          "Et encore [@dupont2020, p. 12].\n#+begin_example\nUn exemple [@dupont2020] de citation.\n#+end_example\n");

  auto compiled = compile_ebook(book, book / "livre.org", std::nullopt, (book / "references.bib").string(), "fr");
  ASSERT_TRUE(compiled.ok()) << compiled.error();
  const fs::path epub = book / "build" / "essai.epub";
  const std::string text = all_chapters(epub);
  EXPECT_NE(text.find("Comme le dit <span class=\"citation\" data-cites=\"dupont2020\">(Dupont 2020)</span>."), std::string::npos)
      << text;
  EXPECT_NE(text.find("(voir Dupont 2020, 42)"), std::string::npos) << text;
  EXPECT_NE(text.find("(Dupont 2020, 12)"), std::string::npos) << text;
  EXPECT_NE(text.find("role=\"doc-bibliography\""), std::string::npos) << "the reference list\n" << text;
  EXPECT_NE(text.find("Dupont, Jean. 2020. <em>Le Livre des Mots</em>"), std::string::npos) << text;
  EXPECT_NE(text.find("Un exemple [@dupont2020] de citation."), std::string::npos) << "a listing shows what it holds";
  EXPECT_EQ(text.find("[@dupont2020]", text.find("Un exemple") + 30), std::string::npos) << text;
  EXPECT_EQ(text.substr(0, text.find("Un exemple")).find("[@"), std::string::npos) << text;
  expect_valid_epub(epub);
}

// The pictures the preview shows, in the three ways books write them, are in the EPUB.
TEST(EbookCompile, TheBooksOwnPicturesAreInTheEpub) {
  TempFolder root;
  const fs::path book = root / "roman";
  put(book / "livre.org", "#+TITLE: Images\n* Un :titre:\n[[images/x.png]]\n\n[[file:images/y.jpg]]\n\n[[./assets/z.png]]\n");
  make_cover(book / "images" / "x.png");
  make_cover(book / "images" / "y.jpg");
  make_cover(book / "assets" / "z.png");

  auto compiled = compile_ebook(book, book / "livre.org", std::nullopt, std::nullopt);
  ASSERT_TRUE(compiled.ok()) << compiled.error();
  EXPECT_EQ(compiled->log.find("laissée"), std::string::npos) << compiled->log;
  const fs::path epub = book / "build" / "roman.epub";
  std::map<std::string, int> media;
  for (const auto& [name, content] : epub_members(epub)) {
    if (name.rfind("EPUB/media/", 0) == 0) ++media[fs::path(name).extension().string()];
  }
  EXPECT_EQ(media, (std::map<std::string, int>{{".jpg", 1}, {".png", 2}}));
  const std::string text = all_chapters(epub);
  EXPECT_EQ(text.find("spurious-link"), std::string::npos) << text;
  std::size_t pictures = 0;
  for (std::size_t at = text.find("<img"); at != std::string::npos; at = text.find("<img", at + 1)) ++pictures;
  EXPECT_EQ(pictures, 3u) << text;
  expect_valid_epub(epub);
}

// Hashes (here: the bytes themselves) of every file under a folder, to tell that nothing
// outside a book was changed, created or removed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink()) files[entry.path().string()] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file()) files[entry.path().string()] = slurp(entry.path());
  }
  return files;
}

// A book received from someone else, probed as its sender would: links in build/ towards
// files of the author's, picture references that climb out in every spelling pandoc reads,
// pictures that are links out, a cover outside, and a folder name that would add its parent to
// pandoc's resource path. Nothing outside changes and nothing of it reaches the EPUB.
TEST(EbookCompile, AHostileBookNeitherWritesOutsideNorPutsOutsideFilesInTheEpub) {
  TempFolder root;
  const fs::path outside = root / "dehors";
  put(outside / "secret.txt", "MARQUE-SECRETE\n");
  put(outside / "bashrc", "MARQUE-BASHRC\n");
  put(outside / "cible.epub", "MARQUE-EPUB\n");
  make_cover(outside / "x.png");
  std::ofstream(outside / "x.png", std::ios::app) << "MARQUE-IMAGE";
  const fs::path book = root / "livres" / "roman:..";
  make_cover(root / "livres" / "photo.png");
  std::ofstream(root / "livres" / "photo.png", std::ios::app) << "MARQUE-PARENT";
  const std::string secret = (outside / "secret.txt").string();
  const std::vector<std::string> references = {
      "/etc/passwd?.png",
      "file:" + secret + "?.png",
      secret + "#.png",
      (outside / "x.png").string(),
      "file:../../dehors/x.png",
      "file:../../../../etc/passwd?.png",
      "images/k.png",
      "images/lien.png",
      "images/%2e%2e/../../dehors/x.png",
      "file:photo.png",
      "images/faux.png",
  };
  std::string manuscript = "#+TITLE: Reçu\n* Un :titre:\nDébut.\n\n";
  for (const std::string& reference : references) manuscript += "[[" + reference + "]]\n\n";
  manuscript += "[[images/vraie.png]]\n";
  put(book / "livre.org", manuscript);
  make_cover(book / "images" / "vraie.png");
  put(book / "images" / "faux.png", "MARQUE-FAUX-MAIS-DEDANS");
  fs::create_symlink("../../../dehors/secret.txt", book / "images" / "k.png");
  fs::create_symlink("../../../dehors/x.png", book / "images" / "lien.png");
  fs::create_directories(book / "build");
  fs::create_symlink("../../../dehors/autostart.desktop", book / "build" / "_export_livre.org");
  fs::create_symlink("../../../dehors/bashrc", book / "build" / "_export_sans_balisage.lua");
  fs::create_symlink("../../../dehors/cible.epub", book / "build" / "roman:...epub");
  put(book / "build" / "ebook_cover.path", "../../dehors/x.png");
  const auto outside_before = snapshot(outside);
  const std::string parent_picture = slurp(root / "livres" / "photo.png");

  CommandHarness h;
  Reply r = h.call("compile_ebook", Json{{"bookPath", book.string()},
                                         {"livrePath", (book / "livre.org").string()},
                                         {"coverImage", nullptr},
                                         {"bibliography", nullptr}});
  ASSERT_FALSE(r.is_error()) << r.error;
  EXPECT_EQ(snapshot(outside), outside_before);
  EXPECT_EQ(slurp(root / "livres" / "photo.png"), parent_picture);
  const fs::path epub = book / "build" / "roman:...epub";
  EXPECT_FALSE(fs::is_symlink(epub)) << "the link standing at the EPUB's name is replaced";
  EXPECT_TRUE(fs::is_symlink(book / "build" / "_export_livre.org")) << "the temporaries never go to build/";

  for (const auto& [name, content] : epub_members(epub)) EXPECT_EQ(content.find("MARQUE"), std::string::npos) << name;
  EXPECT_NE(all_chapters(epub).find("<img"), std::string::npos) << "the book's own picture stays";
  const std::string log = r.value["log"];
  // One line for each reference left out, named as pandoc read it (an absolute path becomes a
  // file: address).
  std::size_t lines = 0;
  for (std::size_t at = log.find("Image laissée hors de l'EPUB : "); at != std::string::npos;
       at = log.find("Image laissée hors de l'EPUB : ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, references.size()) << log;
  for (std::string reference : references) {
    if (reference.rfind("file:", 0) == 0) reference.erase(0, 5);
    if (reference.front() == '/') reference = reference.substr(0, reference.find_first_of("?#"));
    EXPECT_NE(log.find(reference), std::string::npos) << reference << "\n" << log;
  }
  EXPECT_NE(log.find("Couverture laissée hors de l'EPUB : ../../dehors/x.png (elle mène hors du dossier du livre)"),
            std::string::npos)
      << log;
  EXPECT_EQ(unzip_member(epub, "EPUB/content.opf").find("cover-image"), std::string::npos);
  fs::copy_file(epub, root / "recu.epub");
  expect_valid_epub(root / "recu.epub");

  // A build folder that is itself a link out of the book takes nothing.
  fs::remove_all(book / "build");
  fs::create_symlink("../../dehors", book / "build");
  r = h.call("compile_ebook", Json{{"bookPath", book.string()},
                                   {"livrePath", (book / "livre.org").string()},
                                   {"coverImage", nullptr},
                                   {"bibliography", nullptr}});
  EXPECT_EQ(r.error, "build/: " + leads_out_of_book_text("build"));
  EXPECT_EQ(snapshot(outside), outside_before);
}

// A bibliography of a few hundred bytes whose strings are each two of the one before: the
// title it gives its one entry grows to 2^levels copies, and pandoc's time with it (about four
// times longer at each level: a quarter of a second at 8, minutes at 13).
std::string bibliography_bomb(int levels) {
  std::string bib = "@string{s0 = \"Les mots qui se répètent \"}\n";
  for (int k = 1; k <= levels; ++k) {
    bib += "@string{s" + std::to_string(k) + " = s" + std::to_string(k - 1) + " # s" + std::to_string(k - 1) + "}\n";
  }
  return bib + "@book{bombe, author = {Jean Dupont}, title = s" + std::to_string(levels) + ", year = {2020}}\n";
}

// The pandoc processes this test program started itself (other tests run their own alongside).
std::vector<pid_t> own_pandocs() {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.find("(pandoc)") == std::string::npos) continue;
    const auto after_name = line.rfind(')');
    char state = 0;
    pid_t parent = 0;
    if (std::sscanf(line.c_str() + after_name + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid() && state != 'Z') {
      found.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    }
  }
  return found;
}

struct BombedBook {
  TempFolder root;
  fs::path book = root / "Bombe";
  BombedBook() {
    put(book / "livre.org", "#+TITLE: Bombe\n* Un :titre:\nTexte [cite:@bombe].\n");
    put(book / "references.bib", bibliography_bomb(13));
  }
  Json compile_args() const {
    return Json{{"bookPath", book.string()},
                {"livrePath", (book / "livre.org").string()},
                {"coverImage", nullptr},
                {"bibliography", (book / "references.bib").string()}};
  }
};

TEST(EbookCompile, PandocIsStoppedAtTheTimeLimit) {
  BombedBook bombed;
  const auto limit = std::chrono::milliseconds(1000);
  auto compiled = compile_ebook(bombed.book, bombed.book / "livre.org", std::nullopt,
                                (bombed.book / "references.bib").string(), std::nullopt, {.time_limit = limit});
  ASSERT_FALSE(compiled);
  EXPECT_EQ(compiled.error(), "Compilation interrompue: pandoc n'avait pas fini au bout de 1 seconde.");
  EXPECT_EQ(compile_time_limit_text(compile_time_limit), "Compilation interrompue: pandoc n'avait pas fini au bout de 2 minutes.");
  EXPECT_FALSE(fs::exists(bombed.book / "build" / "Bombe.epub"));
  EXPECT_TRUE(own_pandocs().empty());
}

TEST(EbookCompile, TheCancelCommandEndsACompilationUnderWay) {
  BombedBook bombed;
  CommandHarness h;
  std::optional<Reply> compiled;
  ASSERT_TRUE(h.handler().handle("compile_ebook", bombed.compile_args(), [&](Reply r) { compiled = std::move(r); }));
  // Once pandoc runs (it would run for minutes), the page asks for the cancel.
  for (int tries = 0; tries < 6000 && own_pandocs().empty(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(own_pandocs().empty()) << "pandoc never started";
  Reply cancelled = h.call("cancel_compile_ebook", Json{{"bookPath", bombed.book.string()}});
  ASSERT_FALSE(cancelled.is_error()) << cancelled.error;
  EXPECT_EQ(cancelled.value, Json(true));
  ASSERT_TRUE(h.loop().run_until([&] { return compiled.has_value(); }));
  ASSERT_TRUE(compiled->is_error());
  EXPECT_EQ(compiled->error, "Compilation annulée.");
  EXPECT_TRUE(own_pandocs().empty());
  EXPECT_FALSE(fs::exists(bombed.book / "build" / "Bombe.epub"));
  // Nothing runs any more: nothing to cancel.
  EXPECT_EQ(h.call("cancel_compile_ebook", Json{{"bookPath", bombed.book.string()}}).value, Json(false));
}

TEST(EbookCover, TheViewIsToldWhyACoverIsLeftOut) {
  TempFolder root;
  const fs::path book = root / "roman";
  make_cover(book / "assets" / "c.png");
  make_cover(root / "dehors.png");
  put(book / "assets" / "texte.png", "pas une image");
  fs::create_symlink("../../dehors.png", book / "assets" / "lien.png");
  CommandHarness h;
  struct Case {
    std::string cover;
    Json problem;
  };
  const Case cases[] = {
      {"assets/c.png", nullptr},
      {(book / "assets" / "c.png").string(), nullptr},
      {"  ", nullptr},
      {(root / "dehors.png").string(), "Couverture non intégrée à l'EPUB : elle n'est pas dans le dossier du livre."},
      {"../dehors.png", "Couverture non intégrée à l'EPUB : elle mène hors du dossier du livre."},
      {"assets/lien.png", "Couverture non intégrée à l'EPUB : elle mène hors du dossier du livre."},
      {"assets/texte.png", "Couverture non intégrée à l'EPUB : ce n'est pas une image PNG, JPEG ou GIF."},
      {"assets/absente.png", "Couverture non intégrée à l'EPUB : fichier introuvable."},
  };
  for (const Case& c : cases) {
    Reply r = h.call("check_ebook_cover", Json{{"bookPath", book.string()}, {"coverPath", c.cover}});
    ASSERT_FALSE(r.is_error()) << r.error;
    EXPECT_EQ(r.value, c.problem) << c.cover;
  }
}

// One pandoc run reads the copy and writes the EPUB. The wrapper keeps the copy, the arguments
// and the working folder, and behaves as FAKE_PANDOC asks: "ok" runs the real pandoc after a
// line on each output, "planted" after adding to the copy a directive that includes
// FAKE_PANDOC_OUTSIDE.
const char* const kFakePandoc = R"(#!/bin/sh
printf '%s\n' "$@" > "$FAKE_PANDOC_RECORD/args"
pwd > "$FAKE_PANDOC_RECORD/cwd"
cp "$1" "$FAKE_PANDOC_RECORD/copy"
case "$FAKE_PANDOC" in
  ok) echo "  sortie" ; echo "avertissement  " >&2 ; exec "$REAL_PANDOC" "$@" ;;
  planted) printf '\n#+INCLUDE: "%s"\n' "$FAKE_PANDOC_OUTSIDE" >> "$1" ; exec "$REAL_PANDOC" "$@" ;;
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
    ::unsetenv("FAKE_PANDOC_OUTSIDE");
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
  // The private folder the last compilation's files lived in.
  std::string work_folder() {
    const std::string text = args();
    return fs::path(text.substr(0, text.find('\n'))).parent_path().string();
  }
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
  const std::string t = work_folder();
  EXPECT_EQ(args(), t + "/_export_livre.org\n-o\n" + t + "/livre.epub\n--from=org+citations\n--to=epub3\n--sandbox\n" +
                        "--reference-doc=" + t + "/fichiers\n--data-dir=" + t + "/fichiers/donnees\n--lua-filter=" + t +
                        "/livre.lua\n--bibliography\n" + t + "/bibliographie.bib\n--citeproc\n--epub-metadata=" + t +
                        "/metadonnees.xml\n--epub-cover-image\n" + t + "/fichiers/cover.png\n");
  EXPECT_FALSE(path_below(t, book)) << "the compilation's own files never lie in the book";
  EXPECT_FALSE(fs::exists(t)) << "and are gone once it ends";
  EXPECT_EQ(fs::canonical(fs::path(slurp(record / "cwd").substr(0, slurp(record / "cwd").size() - 1))), fs::canonical(book));
  EXPECT_EQ(copy(), "#+bibliography: refs.bib\n#+TITLE: Essai\n* Un\nTexte [cite:@dupont2020].");
  EXPECT_EQ(r.value["log"], "sortie\navertissement") << "stdout then stderr, trimmed";
  EXPECT_EQ(std::distance(fs::directory_iterator(book / "build"), {}), 2) << "the EPUB and the stored cover alone";
  expect_valid_epub(epub());
  EXPECT_NE(all_chapters(epub()).find("(Dupont 2020)"), std::string::npos);
}

// Whatever line reaches the copy, pandoc's reading opens no file: here a directive is added to
// the copy behind the filter's back, as one in a spelling it does not know would pass.
TEST_F(EbookCommandLine, PandocReadsNoFileWhateverTheCopyHolds) {
  put(root / "dehors" / "secret.org", "MARQUE-HORS-DU-LIVRE\n");
  ::setenv("FAKE_PANDOC_OUTSIDE", (root / "dehors" / "secret.org").c_str(), 1);
  ::setenv("FAKE_PANDOC", "planted", 1);
  Reply r = compile();
  expect_compiled(r);
  for (const auto& [name, content] : epub_members(epub())) {
    EXPECT_EQ(content.find("MARQUE-HORS-DU-LIVRE"), std::string::npos) << name;
  }
  EXPECT_NE(all_chapters(epub()).find("Texte"), std::string::npos);
  EXPECT_NE(std::string(r.value["log"]).find("Could not load include file " + (root / "dehors" / "secret.org").string()),
            std::string::npos)
      << r.value["log"];
}

TEST_F(EbookCommandLine, BibliographyLineFollowsWhereTheFileIs) {
  TempFolder elsewhere;
  put(elsewhere / "refs.bib", kBibliography);
  put(book / "refs.bib", kBibliography);

  // Outside the book, or a link leading out of it: left out of the EPUB, and the log says so.
  Reply r = compile(nullptr, (elsewhere / "refs.bib").string());
  expect_compiled(r);
  EXPECT_EQ(copy(), "#+TITLE: Essai\n* Un\nTexte [cite:@dupont2020].");
  EXPECT_EQ(args().find("--bibliography"), std::string::npos);
  EXPECT_NE(std::string(r.value["log"]).find("Bibliographie laissée hors de l'EPUB : refs.bib (elle est hors du dossier du livre)"),
            std::string::npos);
  fs::create_symlink(elsewhere / "refs.bib", book / "lien.bib");
  r = compile(nullptr, (book / "lien.bib").string());
  expect_compiled(r);
  EXPECT_EQ(args().find("--bibliography"), std::string::npos);
  EXPECT_NE(std::string(r.value["log"]).find("Bibliographie laissée hors de l'EPUB : lien.bib (elle mène hors du dossier du livre)"),
            std::string::npos);

  // Inside: pandoc reads a copy of it, and the citations are drawn from it.
  expect_compiled(compile(nullptr, (book / "refs.bib").string()));
  EXPECT_NE(args().find("--bibliography\n" + work_folder() + "/bibliographie.bib\n--citeproc\n"), std::string::npos);
  EXPECT_NE(all_chapters(epub()).find("(Dupont 2020)"), std::string::npos);

  // A path that is no file adds neither the line nor the arguments.
  expect_compiled(compile(nullptr, (book / "absent.bib").string()));
  EXPECT_EQ(copy(), "#+TITLE: Essai\n* Un\nTexte [cite:@dupont2020].");
  EXPECT_EQ(args().find("--bibliography"), std::string::npos);

  // A manuscript with its own directive gets no second one, but pandoc still gets the file.
  put(book / "livre.org", "#+TITLE: Essai\n#+bibliography: autre.bib\nTexte.");
  expect_compiled(compile(nullptr, (book / "refs.bib").string()));
  EXPECT_EQ(copy(), "#+TITLE: Essai\n#+bibliography: autre.bib\nTexte.");
  EXPECT_NE(args().find("--bibliography\n" + work_folder() + "/bibliographie.bib\n--citeproc\n"), std::string::npos);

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
  EXPECT_NE(args().find("--epub-cover-image\n" + work_folder() + "/fichiers/cover.png\n"), std::string::npos);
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
  EXPECT_FALSE(fs::exists(record / "copy")) << "pandoc never ran";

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
  make_cover(book / "assets" / "c.png");
  make_cover(elsewhere / "abs.png");
  put(book / "assets" / "faux.png", "not a picture");
  CommandHarness h;
  const auto get = [&] { return h.call("get_ebook_cover", Json{{"bookPath", book.string()}}).value; };
  const auto set = [&](const std::string& cover) {
    return h.call("set_ebook_cover", Json{{"bookPath", book.string()}, {"coverPath", cover}});
  };

  EXPECT_EQ(get(), nullptr) << "no build folder yet";
  ASSERT_EQ(set("\tassets/c.png\u00a0\n").value, nullptr);
  EXPECT_EQ(slurp(book / "build" / "ebook_cover.path"), "assets/c.png");
  EXPECT_EQ(get(), (book / "assets" / "c.png").string());
  ASSERT_FALSE(set((book / "assets" / "c.png").string()).is_error());
  EXPECT_EQ(get(), (book / "assets" / "c.png").string()) << "absolute inside the book";
  // Only a picture beneath the book folder is a cover: anything else is stored, never answered.
  for (const std::string& refused : {(elsewhere / "abs.png").string(), std::string("../../../../../etc/hostname"),
                                     std::string("assets/faux.png")}) {
    ASSERT_FALSE(set(refused).is_error());
    EXPECT_EQ(get(), nullptr) << refused;
  }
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
