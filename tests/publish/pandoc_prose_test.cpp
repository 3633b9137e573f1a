// The prose pandoc reads: citations written the way the bibliography view teaches, given the
// form pandoc's Org reader takes (everything that only looks like one stays as written);
// pictures read from the checked copies; raw HTML gone.
#include <gtest/gtest.h>

#include <string>

#include "publish/pandoc_prose.hpp"

namespace velmora {
namespace {

TEST(PandocProse, BracketedCitationsTakeOrgsForm) {
  struct Case {
    const char* line;
    const char* rewritten;
  };
  const Case cases[] = {
      {"Comme le dit [@dupont2020].", "Comme le dit [cite:@dupont2020]."},
      {"[@dupont2020, p. 12]", "[cite:@dupont2020, p. 12]"},
      {"[voir @cle-2020, p. 42]", "[cite:voir @cle-2020, p. 42]"},
      {"[@a; voir aussi @b, chap. 2]", "[cite:@a; voir aussi @b, chap. 2]"},
      {"[@a] puis [@b]", "[cite:@a] puis [cite:@b]"},
      {"[-@dupont2020, p. 3]", "[cite/na:@dupont2020, p. 3]"},
      {"[-@a; @b]", "[cite:@a; @b]"},
      {"[@müller2020]", "[cite:@müller2020]"},
      {"[@_x]", "[cite:@_x]"},
      {"=code= puis [@a]", "=code= puis [cite:@a]"},
      // Written as they should stay.
      {"[cite:@dupont2020]", "[cite:@dupont2020]"},
      {"[cite/t:voir @dupont2020]", "[cite/t:voir @dupont2020]"},
      {"[[mailto:jean@exemple.fr][écrire à @jean]]", "[[mailto:jean@exemple.fr][écrire à @jean]]"},
      {"[[file:images/@a.png]]", "[[file:images/@a.png]]"},
      {"[contact : jean@exemple.fr]", "[contact : jean@exemple.fr]"},
      {"[fn:: voir @dupont2020]", "[fn:: voir @dupont2020]"},
      {"[@a; sans clé]", "[@a; sans clé]"},
      {"[@ seul]", "[@ seul]"},
      {"=[@a]= et ~[@b]~", "=[@a]= et ~[@b]~"},
      {"[@a [b]]", "[@a [b]]"},
      {"[2026-03-14 sam.] [1/3]", "[2026-03-14 sam.] [1/3]"},
  };
  for (const Case& c : cases) EXPECT_EQ(prose_for_pandoc(c.line), c.rewritten) << c.line;
}

TEST(PandocProse, PicturesReadTheCheckedCopiesAndRawHtmlGoes) {
  const PictureSource picture = [](const std::string& source) -> std::optional<std::string> {
    if (source == "images/x.png" || source == "./a b.jpg") return "/copies/" + std::to_string(source.size()) + ".png";
    return std::nullopt;
  };
  struct Case {
    const char* line;
    const char* rewritten;
  };
  const Case cases[] = {
      {"[[images/x.png]]", "[[file:/copies/12.png]]"},
      {"[[file:images/x.png]] fin", "[[file:/copies/12.png]] fin"},
      {"[[file:./a b.jpg]]", "[[file:/copies/9.png]]"},
      {"avant [[/etc/passwd?.png]] après", "avant  après"},
      {"[[https://exemple.fr/page][file:images/x.png]]", "[[https://exemple.fr/page][file:/copies/12.png]]"},
      {"[[https://exemple.fr/page][file:dehors.png]]", "[[https://exemple.fr/page]]"},
      {"[[file:notes.org][les notes]] et [[file:x.PNG][la légende]]", "[[file:notes.org][les notes]] et [[file:x.PNG][la légende]]"},
      {"=[[images/x.png]]=", "=[[images/x.png]]="},
      {"Avant @@html:<img src=\"/etc/passwd\">@@ après.", "Avant  après."},
      {"jean@@exemple.fr et @@ seul", "jean@@exemple.fr et @@ seul"},
  };
  for (const Case& c : cases) EXPECT_EQ(prose_for_pandoc(c.line, picture), c.rewritten) << c.line;
  EXPECT_EQ(prose_for_pandoc("[[images/x.png]]"), "[[images/x.png]]") << "without pictures to check, links stay";
}

}  // namespace
}  // namespace velmora
