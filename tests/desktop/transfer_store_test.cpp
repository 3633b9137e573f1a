/*
 * Checks TransferStore, which keeps answers under generated names until take() claims each one
 * once. put() returns a 32-character name, and take() removes what it returns. A put past the
 * lifetime sweeps away older unclaimed entries, and put_long_members moves long string members of
 * an object into the store.
 */
#include <gtest/gtest.h>

#include <set>

#include "shell/desktop/transfer_store.hpp"

namespace velmora {
namespace {

TEST(TransferStore, EachAnswerIsClaimedOnceByItsName) {
  TransferStore store;
  const std::string a = store.put("chapitre un");
  const std::string b = store.put(std::string("\0\xff", 2));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(store.take(b), std::string("\0\xff", 2));
  // A claimed name is gone, and neither an empty name nor a prefix of a real one matches.
  EXPECT_FALSE(store.take(b).has_value());
  EXPECT_FALSE(store.take("").has_value());
  EXPECT_FALSE(store.take(a.substr(0, 10)).has_value());
  EXPECT_EQ(store.take(a), "chapitre un");
  EXPECT_EQ(store.size(), 0u);
}

TEST(TransferStore, UnclaimedAnswersAreDroppedAfterTheirLifetime) {
  TransferStore store;
  const auto start = TransferStore::Clock::now();
  // Only the given times can make "old" expire here, since the real clock has barely moved.
  // Against the last put, one second past the lifetime, "old" is past it while "recent" is only
  // two seconds old.
  const std::string old_one = store.put("old", start);
  const std::string recent = store.put("recent", start + transfer_lifetime - std::chrono::seconds(1));
  store.put("new", start + transfer_lifetime + std::chrono::seconds(1));
  EXPECT_FALSE(store.take(old_one).has_value());
  EXPECT_EQ(store.take(recent), "recent");
}

TEST(TransferStore, LongMembersOfAnObjectWaitApartAndTheRestStays) {
  TransferStore store;
  const std::string book(70000, 'x');
  Json value = {{"content", book}, {"beingWritten", false}, {"stamp", "court"}, {"notes", std::string(69999, 'y')}};
  // A member of exactly 70000 characters is moved and replaced by an empty string, while one of
  // 69999 stays. The returned object maps each moved member's key to its store name.
  const Json names = store.put_long_members(value, 70000);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(value, (Json{{"content", ""}, {"beingWritten", false}, {"stamp", "court"}, {"notes", std::string(69999, 'y')}}));
  EXPECT_EQ(store.take(names["content"].get<std::string>()), book);

  // Nothing long, or no object: nothing taken, nothing changed.
  for (Json other : {Json{{"stamp", "court"}}, Json(book), Json::array({book})}) {
    const Json before = other;
    EXPECT_TRUE(store.put_long_members(other, 70000).empty());
    EXPECT_EQ(other, before);
  }
  EXPECT_EQ(store.size(), 0u);
}

TEST(TransferStore, NamesDoNotRepeat) {
  TransferStore store;
  std::set<std::string> names;
  for (int i = 0; i < 2000; ++i) names.insert(store.put("x"));
  EXPECT_EQ(names.size(), 2000u);
}

}  // namespace
}  // namespace velmora
