/*
 * Tests the thesaurus_lookup and thesaurus_languages commands through CommandHarness. A MyThes
 * index and data pair is written to a temporary folder and passed as extraDir.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/command_harness.hpp"
#include "support/temp_folder.hpp"

namespace velmora {
namespace {

using testing::CommandHarness;
using testing::TempFolder;

TEST(ThesaurusCommands, LookUpAndListWithAnExtraFolder) {
  TempFolder folder;
  // Index entry "gatto|6" points at byte 6 of the data file, just after the six bytes of
  // "UTF-8\n". There "gatto|1" announces one meaning line.
  testing::put(folder / "th_it_T.idx", "UTF-8\n1\ngatto|6\n");
  testing::put(folder / "th_it_T.dat", "UTF-8\ngatto|1\n(s.m.)|micio|felino\n");
  CommandHarness h;
  // Blanks around the folder path are still accepted, because the lookup below succeeds with them.
  const std::string extra = "  " + folder.path().string() + " ";

  auto found = h.call("thesaurus_lookup", Json{{"word", "Gatti"}, {"lang", "it"}, {"extraDir", extra}});
  ASSERT_FALSE(found.is_error()) << found.error;
  // "Gatti" is answered with the matched entry "gatto", whose meaning line splits into a category
  // and two terms.
  EXPECT_EQ(found.value.dump(), R"j({"matched":"gatto","meanings":[{"category":"(s.m.)","terms":["micio","felino"]}]})j");

  auto nothing = h.call("thesaurus_lookup", Json{{"word", "cane"}, {"lang", "it"}, {"extraDir", extra}});
  ASSERT_FALSE(nothing.is_error());
  EXPECT_EQ(nothing.value.dump(), R"({"matched":null,"meanings":[]})");

  // A language containing "../" finds no thesaurus and gets the not-found error. The message
  // quotes the language as given.
  auto escape = h.call("thesaurus_lookup", Json{{"word", "x"}, {"lang", "../it"}, {"extraDir", extra}});
  ASSERT_TRUE(escape.is_error());
  EXPECT_EQ(escape.error,
            "Aucun thésaurus MyThes trouvé pour « ../it » (paquet mythes-../it, ou dossier personnalisé dans les paramètres).");

  auto languages = h.call("thesaurus_languages", Json{{"extraDir", extra}});
  ASSERT_FALSE(languages.is_error());
  ASSERT_GE(languages.value.size(), 1u);
  const Json pair = Json::array({"it", (folder / "th_it_T.idx").string()});
  EXPECT_NE(std::find(languages.value.begin(), languages.value.end(), pair), languages.value.end());
  auto without = h.call("thesaurus_languages", Json{{"extraDir", nullptr}});
  ASSERT_FALSE(without.is_error());
  // With a null extraDir the temporary folder is not searched, so its pair is absent.
  EXPECT_EQ(std::find(without.value.begin(), without.value.end(), pair), without.value.end());
}

}  // namespace
}  // namespace velmora
