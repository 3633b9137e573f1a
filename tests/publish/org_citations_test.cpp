// Citations written the way the bibliography view teaches, given the form pandoc's Org reader
// takes; everything that only looks like one stays as written.
#include <gtest/gtest.h>

#include <string>

#include "publish/org_citations.hpp"

namespace velmora {
namespace {

TEST(OrgCitations, BracketedCitationsTakeOrgsForm) {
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
  for (const Case& c : cases) EXPECT_EQ(with_org_citations(c.line), c.rewritten) << c.line;
}

}  // namespace
}  // namespace velmora
