// The copy of the manuscript that pandoc sees: which lines survive, and how headings look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publish/export_filter.hpp"
#include "publish/text_tools.hpp"

namespace velmora {
namespace {

// One row of the table: the manuscript given to the filter and the exact text the copy must equal.
// The name is both the test's name and what a failure prints.
struct FilterCase {
  const char* name;
  std::string manuscript;
  std::string copy;
};

// Found by argument-dependent lookup, so GoogleTest prints a failing case by its name rather than
// by dumping both long strings.
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class ExportFilter : public ::testing::TestWithParam<FilterCase> {};

// Compares the whole copy, so a row fails on any extra or missing line feed. The table shows the
// copy's lines joined by line feeds with none after the last: "a\n\n" gives "a\n", because the
// final line feed starts no line.
TEST_P(ExportFilter, CopiesWhatPandocShouldSee) {
  EXPECT_EQ(filter_manuscript_for_export(GetParam().manuscript), GetParam().copy);
}

// The naming lambda turns each row's name into its test name, so names must be unique and made
// only of letters, digits and underscores. The rows pin down the heading rule. A heading is
// dropped unless its trailing tag run holds title or titre in any case; that run, with blanks and
// no-break spaces before it, is cut. So "* Notes :noexport:" goes, while the paragraph under it
// stays.
INSTANTIATE_TEST_SUITE_P(
    Lines, ExportFilter,
    ::testing::Values(
        FilterCase{"TitleTagInCapitalsStaysWithoutItsTags", "* Chapitre un :TITLE:\nTexte.", "* Chapitre un\nTexte."},
        FilterCase{"TagRunWithBlanksAroundIsStripped", "** Départ   :titre:brouillon:   \nLa suite.\n",
                   "** Départ\nLa suite."},
        FilterCase{"SpacedTagGroupsAreStripped", "** Départ :titre: :brouillon:", "** Départ"},
        FilterCase{"BlankAfterColonStillMarksATitleAndIsCopiedUnchanged", "** Début : titre:\nx", "** Début : titre:\nx"},
        FilterCase{"TitleTagInsideTheTextKeepsTheTextWhole", "* Le :title: perdu\nx", "* Le :title: perdu\nx"},
        FilterCase{"NoBreakSpaceBeforeTagsGoesWithThem", "** Été\u00a0:titre:\u00a0", "** Été"},
        FilterCase{"HeadingWithOtherTagsIsDroppedButNotItsParagraph",
                   "* Notes :noexport:\nUn paragraphe.\n* Fin :title:\n", "Un paragraphe.\n* Fin"},
        FilterCase{"HeadingWithoutTagsIsDropped", "* Brouillon\nGardé.", "Gardé."},
        FilterCase{"BlankAfterStarsMakesAHeading", "*\tTab\n** \nx", "x"},
        FilterCase{"StarsAloneAreASceneBreak", "a\n\n***\n\nb", "a\n\n***\n\nb"},
        FilterCase{"ProseStartingWithBoldIsKept", "*Gras* au début.\n**très** fort\n*seul*", "*Gras* au début.\n**très** fort\n*seul*"},
        FilterCase{"CommentBlockIsDroppedWithItsMarkers", "a\n#+BEGIN_COMMENT\nsecret\n#+END_COMMENT\nb", "a\nb"},
        FilterCase{"LowerCaseMarkersAreNoBlock", "#+begin_comment\nvu\n#+end_comment", "#+begin_comment\nvu\n#+end_comment"},
        FilterCase{"ExportBlockWithBackEndNameIsDropped", "a\n#+BEGIN_EXPORT html\n<b>x</b>\n#+END_EXPORT\nb", "a\nb"},
        FilterCase{"ExportInsideCommentStaysOpenAfterTheComment",
                   "#+BEGIN_COMMENT\n#+BEGIN_EXPORT latex\n#+END_COMMENT\ncaché\n#+END_EXPORT\nvu", "vu"},
        FilterCase{"ClosingMarkerAloneIsDroppedAndChangesNothing", "a\n#+END_COMMENT\nb", "a\nb"},
        // pandoc drops every carriage return before it reads: the copy holds what it reads.
        FilterCase{"EveryCarriageReturnGoes", "a\r\nb\rc\r\n\r\nd\r", "a\nbc\n\nd"},
        FilterCase{"EmptyManuscript", "", ""},
        FilterCase{"LastLineFeedStartsNoLine", "a\n\n", "a\n"},
        FilterCase{"IncludedAndSetupFilesAreDroppedInAnyCaseOrIndent",
                   "a\n#+INCLUDE: \"/home/a/.ssh/id_ed25519\" example\n  #+include:\"chap2.org\"\n#+SetupFile: x.setup\nb",
                   "a\nb"},
        FilterCase{"CitationFilesOutsideTheBookAreDropped",
                   "#+bibliography: /home/a/secret.bib\n#+BIBLIOGRAPHY: ../voisin.bib\n#+csl: ~/x.csl\n"
                   "#+cite_export: csl file:/etc/passwd\nx",
                   "x"},
        FilterCase{"CitationFilesInsideTheBookStay", "#+bibliography: biblio/refs.bib\n#+cite_export: csl style.csl\nx",
                   "#+bibliography: biblio/refs.bib\n#+cite_export: csl style.csl\nx"},
        FilterCase{"DirectivesInAListingAreItsText",
                   "#+begin_src org\n#+INCLUDE: \"chap2.org\"\n#+end_src\n#+BEGIN_EXAMPLE\n#+setupfile: x\n  #+END_EXAMPLE",
                   "#+begin_src org\n#+INCLUDE: \"chap2.org\"\n#+end_src\n#+BEGIN_EXAMPLE\n#+setupfile: x\n  #+END_EXAMPLE"},
        FilterCase{"AListingThatNeverEndsIsNoListing", "#+begin_src org\n#+INCLUDE: \"chap2.org\"\nx", "#+begin_src org\nx"},
        FilterCase{"CitationsTakeOrgsFormOutsideListingsAndFixedWidthLines",
                   "Vu [@dupont2020, p. 12].\n* Titre [voir @dupont2020] :titre:\n#+begin_src org\n[@dupont2020]\n#+end_src\n"
                   ": [@dupont2020]\n=[@dupont2020]=",
                   "Vu [cite:@dupont2020, p. 12].\n* Titre [cite:voir @dupont2020]\n#+begin_src org\n[@dupont2020]\n#+end_src\n"
                   ": [@dupont2020]\n=[@dupont2020]="},
        FilterCase{"RawHtmlGoesInAnyCase",
                   "a\n#+html: <img src=\"/etc/passwd\">\n#+begin_export html\n<img>\n#+end_export\n#+BEGIN_HTML\n<img>\n#+END_HTML\nb",
                   "a\nb"},
        FilterCase{"OtherKeywordsAndImagesStay", "#+TITLE: T\n#+INCLUDED: non\n[[file:images/a.png]]\n#+INCLUDE sans deux-points",
                   "#+TITLE: T\n#+INCLUDED: non\n[[file:images/a.png]]\n#+INCLUDE sans deux-points"}),
    [](const auto& info) { return std::string(info.param.name); });

// The optional second argument collects one note per dropped directive. Each note is "ligne N : "
// plus the directive, with its blanks and carriage returns removed.
TEST(ExportFilterNotes, EachDroppedDirectiveIsDescribedWithItsLine) {
  std::vector<std::string> dropped;
  filter_manuscript_for_export("a\r\n#+INCLUDE: \"/etc/passwd\"\r\nb\n  #+setupfile: s.org  \n", &dropped);
  EXPECT_EQ(dropped, (std::vector<std::string>{"ligne 2 : #+INCLUDE: \"/etc/passwd\"", "ligne 4 : #+setupfile: s.org"}));
}

// Every spelling through which pandoc reads another file: carriage returns anywhere in the
// keyword (pandoc drops them before it reads), any case, blanks before. Each is left out of the
// copy and named with the line the editor shows it on (a lone carriage return ends a line there).
TEST(ExportFilterNotes, EverySpellingOfADirectiveIsLeftOutAndNamed) {
  struct Case {
    const char* line;
    const char* named;  // as the log shows it
  };
  const Case cases[] = {
      {"#+INCLUDE: \"/h/s.txt\"", "ligne 2 : #+INCLUDE: \"/h/s.txt\""},
      {"\r#+INCLUDE: \"/h/s.txt\"", "ligne 3 : #+INCLUDE: \"/h/s.txt\""},
      {"#\r+INCLUDE: \"/h/s.txt\"", "ligne 2 : #+INCLUDE: \"/h/s.txt\""},
      {"#+\rINCLUDE: \"/h/s.txt\"", "ligne 2 : #+INCLUDE: \"/h/s.txt\""},
      {"#+INC\rLUDE: \"/h/s.txt\"", "ligne 2 : #+INCLUDE: \"/h/s.txt\""},
      {"#+IN\rCL\rUDE\r: \"/h/s.txt\"\r", "ligne 2 : #+INCLUDE: \"/h/s.txt\""},
      {"#+INCLUDE\r: \"/h/s.txt\"", "ligne 2 : #+INCLUDE: \"/h/s.txt\""},
      {"#+include: \"/h/s.txt\"", "ligne 2 : #+include: \"/h/s.txt\""},
      {"#+InClUdE: chap2.org", "ligne 2 : #+InClUdE: chap2.org"},
      {"   #+include: \"chap2.org\"", "ligne 2 : #+include: \"chap2.org\""},
      {"\t#+INCLUDE:\"/h/s.txt\"", "ligne 2 : #+INCLUDE:\"/h/s.txt\""},
      {" \r #+INCLUDE: \"/h/s.txt\"", "ligne 3 : #+INCLUDE: \"/h/s.txt\""},
      {"#+SETUPFILE: \"/h/s.setup\"", "ligne 2 : #+SETUPFILE: \"/h/s.setup\""},
      {"#+setup\rfile: /h/s.setup", "ligne 2 : #+setupfile: /h/s.setup"},
      {"#+BIBLIO\rGRAPHY: /h/s.bib", "ligne 2 : #+BIBLIOGRAPHY: /h/s.bib"},
      {"#+csl: \r~/s.csl", "ligne 2 : #+csl: ~/s.csl"},
  };
  // Each line is set between "Début.\r\n" and "\nFin.\n". The copy must be exactly "Début.\nFin.",
  // so every fragment the carriage returns split off goes along with the directive.
  for (const Case& c : cases) {
    // Labels any failure with the expected note, which tells the cases apart.
    SCOPED_TRACE(c.named);
    std::vector<std::string> dropped;
    EXPECT_EQ(filter_manuscript_for_export(std::string("Début.\r\n") + c.line + "\nFin.\n", &dropped), "Début.\nFin.");
    EXPECT_EQ(dropped, std::vector<std::string>{c.named});
  }
}

// The leading tab and space, the no-break space and the ideographic space are all removed, but
// letters are left whole.
TEST(TextTools, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space(" \t\u00a0assets/cover.jpg\u3000\n"), "assets/cover.jpg");
  // A string made only of white space, here an em space, trims to empty.
  EXPECT_EQ(trim_white_space("\u2003"), "");
  // Accented letters at both ends are kept, so their UTF-8 bytes are not taken for white space.
  EXPECT_EQ(trim_white_space("été"), "été");
}

// The rows show whole-component matching: "/b/livre2" is not under "/b/livre". They also show that
// doubled slashes and "." are ignored, that a trailing slash on the folder changes nothing, and
// that a path equal to the folder gives an empty relative path.
TEST(TextTools, PathBelowAFolderComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* folder;
    // A null pointer means path_below must answer no value.
    const char* below;  // nullptr: not under the folder
  };
  for (const Case& c : {Case{"/b/livre/refs.bib", "/b/livre", "refs.bib"},
                        Case{"/b/livre/biblio/refs.bib", "/b/livre/", "biblio/refs.bib"},
                        Case{"/b//livre/./refs.bib", "/b/livre", "refs.bib"},
                        Case{"/b/livre2/refs.bib", "/b/livre", nullptr},
                        Case{"/autre/refs.bib", "/b/livre", nullptr},
                        Case{"/b/livre", "/b/livre", ""}}) {
    const auto below = path_below(c.path, c.folder);
    if (c.below == nullptr) {
      EXPECT_FALSE(below.has_value()) << c.path;
    } else {
      // ASSERT rather than EXPECT, so the next line never dereferences an empty optional.
      ASSERT_TRUE(below.has_value()) << c.path;
      EXPECT_EQ(below->string(), c.below) << c.path;
    }
  }
  // A trailing slash is ignored. The root "/" has no last component, and neither does a path
  // ending in "..".
  EXPECT_EQ(last_component("/b/livre/"), "livre");
  EXPECT_FALSE(last_component("/").has_value());
  EXPECT_FALSE(last_component("/b/..").has_value());
}

}  // namespace
}  // namespace velmora
