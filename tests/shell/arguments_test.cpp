/*
 * Tests how a command built with command<kinds...>(name, run kind, keys, body) reads a JSON
 * argument object into the typed parameters of its body. The kinds and key names pair up by
 * position, and invoke returns a Reply that holds either the body's value or an error text. The
 * tests cover each kind of key, absent and null optionals, the exact refusal texts, base64 text
 * for byte lists, which failing key is reported, whether texts are moved or copied, and that the
 * body never runs after a failed read.
 */
#include <gtest/gtest.h>

#include "support/command_harness.hpp"

namespace velmora {
namespace {

// A command reading one key of each kind, in this order, and echoing what it read.
CommandSpec every_kind_command() {
  // The seven kinds and seven key names line up by position; the body echoes every value it read
  // into a Json so the tests can check what arrived.
  return command<arg::Text, arg::OptionalText, arg::Bool, arg::U32, arg::U16, arg::TextList, arg::ByteList>(
      "every_kind", RunKind::main, {"text", "optional", "flag", "big", "small", "names", "bytes"},
      [](std::string text, std::optional<std::string> optional, bool flag, std::uint32_t big, std::uint16_t small,
         std::vector<std::string> names, std::vector<std::uint8_t> bytes) -> Result<Json> {
        // An absent optional becomes Json null, which is what
        // OptionalTextAbsentOrNullReadsAsAbsent checks.
        return Json{{"text", text}, {"optional", optional ? Json(*optional) : Json()}, {"flag", flag},
                    {"big", big},   {"small", small},                            {"names", names},
                    {"bytes", bytes}};
      });
}

// Values sit at the ends of their ranges: 4294967295 is the largest u32, 65535 the largest u16,
// and 0 and 255 the ends of u8, so an off-by-one bound would refuse them.
Json valid_args() {
  return Json{{"text", "t"},  {"optional", "o"},        {"flag", true},         {"big", 4294967295u},
              {"small", 65535}, {"names", {"a", "b"}}, {"bytes", {0, 255}}};
}

TEST(ArgumentReader, ReadsEveryKindAndIgnoresExtraKeys) {
  auto args = valid_args();
  // A key the command does not list must not cause a refusal.
  args["unknown"] = 12;
  const Reply reply = every_kind_command().invoke(args);
  ASSERT_FALSE(reply.is_error()) << reply.error;
  EXPECT_EQ(reply.value["big"], 4294967295u);
  EXPECT_EQ(reply.value["bytes"], Json({0, 255}));
}

TEST(ArgumentReader, OptionalTextAbsentOrNullReadsAsAbsent) {
  // A missing key and an explicit null must both read as absent.
  for (bool remove : {true, false}) {
    auto args = valid_args();
    if (remove) args.erase("optional");
    else args["optional"] = nullptr;
    const Reply reply = every_kind_command().invoke(args);
    ASSERT_FALSE(reply.is_error()) << reply.error;
    EXPECT_TRUE(reply.value["optional"].is_null());
  }
}

TEST(ArgumentReader, RefusalTexts) {
  struct Case {
    const char* key;
    Json value;  // null Json with `remove` means: take the key away
    bool remove;
    const char* expected;
  };
  // Each message names the key and the command, then says "invalid type" when the JSON kind is
  // wrong and "invalid value" when the kind is right but out of range. For example, -1 and
  // 4294967296 are integers outside u32, while 1.5 is a float and so a type error. In a list, the
  // failing element is quoted. The two base64 texts fail decoding, one for a character outside the
  // alphabet and one for a length of seven.
  const Case cases[] = {
      {"text", nullptr, true, "invalid args `text` for command `every_kind`: command every_kind missing required key text"},
      {"text", nullptr, false, "invalid args `text` for command `every_kind`: invalid type: null, expected a string"},
      {"text", 5, false, "invalid args `text` for command `every_kind`: invalid type: integer `5`, expected a string"},
      {"optional", true, false,
       "invalid args `optional` for command `every_kind`: invalid type: boolean `true`, expected a string"},
      {"flag", "yes", false, "invalid args `flag` for command `every_kind`: invalid type: string \"yes\", expected a boolean"},
      {"big", -1, false, "invalid args `big` for command `every_kind`: invalid value: integer `-1`, expected u32"},
      {"big", 4294967296u, false,
       "invalid args `big` for command `every_kind`: invalid value: integer `4294967296`, expected u32"},
      {"big", 1.5, false, "invalid args `big` for command `every_kind`: invalid type: floating point `1.5`, expected u32"},
      {"small", 70000, false, "invalid args `small` for command `every_kind`: invalid value: integer `70000`, expected u16"},
      {"names", Json::array({"a", 1}), false,
       "invalid args `names` for command `every_kind`: invalid type: integer `1`, expected a string"},
      {"names", "a", false, "invalid args `names` for command `every_kind`: invalid type: string \"a\", expected a sequence"},
      {"bytes", Json::array({1, 256}), false,
       "invalid args `bytes` for command `every_kind`: invalid value: integer `256`, expected u8"},
      {"bytes", Json::object(), false, "invalid args `bytes` for command `every_kind`: invalid type: map, expected a sequence"},
      {"bytes", "QUJD*A==", false,
       "invalid args `bytes` for command `every_kind`: invalid value: text that is not base64, expected a sequence of bytes"},
      {"bytes", "QUJDRA=", false,
       "invalid args `bytes` for command `every_kind`: invalid value: text that is not base64, expected a sequence of bytes"},
  };
  for (const auto& c : cases) {
    auto args = valid_args();
    if (c.remove) args.erase(c.key);
    else args[c.key] = c.value;
    const Reply reply = every_kind_command().invoke(args);
    ASSERT_TRUE(reply.is_error()) << c.key;
    EXPECT_EQ(reply.error, c.expected);
  }
}

// A byte list also accepts a string decoded as base64: the empty string gives no bytes, and one or
// two padding signs give one or two bytes fewer than a full group of three.
TEST(ArgumentReader, ByteListAlsoReadsBase64Text) {
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"", {}},
      {"QQ==", {'A'}},
      {"QUI=", {'A', 'B'}},
      {"QUJD", {'A', 'B', 'C'}},
      {"AP8A/w==", {0, 255, 0, 255}},
  };
  for (const auto& [text, expected] : cases) {
    auto args = valid_args();
    args["bytes"] = text;
    std::vector<std::uint8_t> seen;
    // This command reads only bytes; the other keys in valid_args are ignored as extra.
    auto spec = command<arg::ByteList>("bytes_only", RunKind::main, {"bytes"}, [&](std::vector<std::uint8_t> bytes) -> Result<void> {
      seen = std::move(bytes);
      return {};
    });
    const Reply reply = spec.invoke(args);
    ASSERT_FALSE(reply.is_error()) << text << ": " << reply.error;
    EXPECT_EQ(seen, expected) << text;
  }
}

// Three keys fail here. Keys are read in the command's order (text before small before names), so
// only text is reported, although small is missing and names has the wrong type.
TEST(ArgumentReader, ReportsTheFirstFailingKeyInTableOrder) {
  auto args = valid_args();
  args.erase("small");
  args["text"] = 1;
  args["names"] = 2;
  const Reply reply = every_kind_command().invoke(args);
  EXPECT_EQ(reply.error, "invalid args `text` for command `every_kind`: invalid type: integer `1`, expected a string");
}

// A whole book sent to be written reaches the body without a copy: the arguments handed over
// give their texts up. Arguments the caller keeps are left whole, so the same ones can be sent again.
TEST(ArgumentReader, TextsAreMovedOutOfArgumentsHandedOverAndLeftInArgumentsKept) {
  // At 1 << 20 = 1048576 characters the text lives on the heap, so comparing buffer addresses
  // tells a move from a copy.
  const std::string book(1 << 20, 'x');
  std::vector<std::pair<const char*, const char*>> seen;  // where each text read lies
  std::vector<std::string> texts;
  auto spec = command<arg::Text, arg::OptionalText>(
      "two_texts", RunKind::main, {"content", "note"}, [&](std::string content, std::optional<std::string> note) -> Result<void> {
        // Records where each read text lies, to compare against the addresses inside the Json.
        seen.emplace_back(content.data(), note ? note->data() : nullptr);
        texts.push_back(content + "|" + note.value_or(""));
        return {};
      });

  Json kept{{"content", book}, {"note", book}};
  // Both calls succeeding, with full texts each time, shows the first call left kept intact.
  for (int i = 0; i < 2; ++i) ASSERT_FALSE(spec.invoke(kept).is_error());
  EXPECT_EQ(texts, std::vector<std::string>(2, book + "|" + book));
  EXPECT_EQ(kept["content"], book);

  Json handed{{"content", book}, {"note", book}};
  // Addresses taken before handing over; if the body sees the same ones, the strings were moved
  // out rather than copied.
  const char* content_at = handed["content"].get_ref<const std::string&>().data();
  const char* note_at = handed["note"].get_ref<const std::string&>().data();
  ASSERT_FALSE(spec.invoke(std::move(handed)).is_error());
  EXPECT_EQ(texts.back(), book + "|" + book);
  EXPECT_EQ(seen.back(), std::make_pair(content_at, note_at));
}

TEST(ArgumentReader, BodyDoesNotRunWhenAKeyFails) {
  bool ran = false;
  auto spec = command<arg::Text, arg::Bool>("two", RunKind::main, {"a", "b"}, [&](std::string, bool) -> Result<void> {
    ran = true;
    return {};
  });
  // With b missing the read fails before the body; adding b lets it run.
  EXPECT_TRUE(spec.invoke(Json{{"a", "x"}}).is_error());
  EXPECT_FALSE(ran);
  EXPECT_FALSE(spec.invoke(Json{{"a", "x"}, {"b", false}}).is_error());
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace velmora
