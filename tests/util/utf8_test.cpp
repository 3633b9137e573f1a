#include "util/utf8.hpp"

#include <gtest/gtest.h>

#include "util/json.hpp"
#include "util/system_error.hpp"

namespace velmora {
namespace {

TEST(Utf8, ValidityAndRepair) {
  struct Case {
    std::string bytes;
    bool valid;
    std::string repaired;
  } cases[] = {
      {"plain", true, "plain"},
      {"été 日本 😀", true, "été 日本 😀"},
      {"caf\xE9", false, "caf\xEF\xBF\xBD"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},      // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"end\xE2\x82", false, "end\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short
      // Longer texts, where ASCII is skipped a word at a time up to the first other byte.
      {"abcde\xE2\x82\xAC fghijklmnop \xC3\xA9t\xC3\xA9 qrstuvwxyz", true, "abcde\xE2\x82\xAC fghijklmnop \xC3\xA9t\xC3\xA9 qrstuvwxyz"},
      {"un texte assez long\xE9 pour un mot", false, "un texte assez long\xEF\xBF\xBD pour un mot"},
      {"abcdefghijklmno\xFFq", false, "abcdefghijklmno\xEF\xBF\xBDq"},
      {"abcdefghijklmn\xC3", false, "abcdefghijklmn\xEF\xBF\xBD"},
      // Two- and three-byte letters and punctuation, well formed up to the very end or not.
      {"ab\xC3\xA9", true, "ab\xC3\xA9"},
      {"ab\xE2\x80\x94", true, "ab\xE2\x80\x94"},
      {"\xEF\xBF\xBF\xEE\x80\x80", true, "\xEF\xBF\xBF\xEE\x80\x80"},
      {"\xC3" "A", false, "\xEF\xBF\xBD" "A"},
      {"\xE2\x82" "X", false, "\xEF\xBF\xBD\xEF\xBF\xBD" "X"},
      {"\xE0\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired) << c.bytes;
  }
}

TEST(Utf8, Utf16LengthCountsSurrogatePairs) {
  EXPECT_EQ(utf16_length("abc"), 3u);
  EXPECT_EQ(utf16_length("été"), 3u);
  EXPECT_EQ(utf16_length("😀a"), 3u);
}

TEST(Json, DumpNeverThrowsOnInvalidUtf8) {
  const Json value = {{"name", std::string("caf\xE9")}};
  EXPECT_EQ(dump_json(value), "{\"name\":\"caf\xEF\xBF\xBD\"}");
}

TEST(SystemError, TextCarriesTheNumber) {
  EXPECT_EQ(system_error_text(2), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velmora
