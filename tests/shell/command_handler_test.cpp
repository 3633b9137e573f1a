/*
 * Tests CommandHandler and the built command table: exact name lookup, declining unknown names,
 * which names the table may hold, and which lane file and Emacs commands use. For task and pool
 * commands it checks how replies come back, including argument errors and exceptions. Asynchronous
 * replies are posted through MainLoop's poster, so they run on the test's thread only while
 * loop.run_until pumps the loop. harness.call turns an unknown name into an error reply, while
 * handle itself returns false and never calls the callback.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/command_harness.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using testing::MainLoop;

TEST(CommandHandler, NamesMatchExactly) {
  CommandHarness harness;
  // A trailing space, changed case, a missing letter, a trailing newline and the empty name must
  // each miss, and the error quotes the name as given.
  for (const char* name : {"read_text_file ", "Read_text_file", "read_text_fil", "read_text_file\n", ""}) {
    const Reply reply = harness.call(name, Json{{"path", "/nonexistent"}});
    ASSERT_TRUE(reply.is_error());
    EXPECT_EQ(reply.error, "Command " + std::string(name) + " not found");
  }
}

TEST(CommandHandler, UnknownNameIsLeftToTheShellWithoutAnswer) {
  CommandHarness harness;
  bool answered = false;
  // Returning false leaves the name to the shell; the callback must stay uncalled.
  EXPECT_FALSE(harness.handler().handle("nope", Json::object(), [&](Reply) { answered = true; }));
  EXPECT_FALSE(answered);
}

TEST(CommandHandler, TableHoldsOnlyKnownCommandNames) {
  // The 30 names the page may call; a command appears in the table once its body exists.
  const std::set<std::string> known = {
      "load_book", "create_book", "read_text_file", "write_text_file", "read_binary_file", "write_binary_file",
      "copy_file", "list_images", "append_suivi_line", "open_in_emacs", "image_thumbnail", "book_has_git",
      "get_ebook_cover", "set_ebook_cover", "check_ebook_cover", "compile_ebook", "cancel_compile_ebook", "generate_age_keypair", "encrypt_book", "decrypt_book",
      "sync_git_suivi", "check_grammar", "check_french_grammar", "thesaurus_lookup", "thesaurus_languages",
      "libretranslate_container_status", "libretranslate_container_start", "libretranslate_container_stop",
      "libretranslate_translate", "libretranslate_languages"};
  // Guards the list itself against a dropped or doubled name.
  ASSERT_EQ(known.size(), 30u);
  const auto table = build_command_table({});
  // Only membership is checked, so a known command absent from the table does not fail this test.
  for (const auto& name : table.names()) EXPECT_TRUE(known.count(name)) << name;
  for (const char* file_command : {"read_text_file", "write_text_file", "read_binary_file", "write_binary_file", "copy_file"}) {
    ASSERT_NE(table.find(file_command), nullptr) << file_command;
    EXPECT_EQ(table.find(file_command)->run, RunKind::main);
  }
  // Starting Emacs waits on child programs for up to a few seconds: never on the main thread.
  EXPECT_NE(table.find("open_in_emacs")->run, RunKind::main);
}

// slow sleeps on the task lane for ms milliseconds and returns its label, counting starts in
// running when given; throws raises from the pool lane to exercise exception reporting.
CommandTable slow_commands(std::atomic<int>* running = nullptr) {
  CommandTable table;
  table.add(command<arg::Text, arg::U32>("slow", RunKind::task, {"label", "ms"},
                                         [running](std::string label, std::uint32_t ms) -> Result<std::string> {
                                           if (running) ++*running;
                                           std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                                           return label;
                                         }));
  table.add(command<>("throws", RunKind::pool, {}, []() -> Result<void> { throw std::runtime_error("boom"); }));
  return table;
}

TEST(CommandHandler, AsynchronousCommandsAnswerOnTheMainThreadInTheOrderTheyFinish) {
  MainLoop loop;
  CommandHandler handler(slow_commands(), loop.poster());
  const auto main_thread = std::this_thread::get_id();
  std::vector<std::string> order;
  const auto respond = [&](Reply r) {
    EXPECT_EQ(std::this_thread::get_id(), main_thread);
    order.push_back(r.value.get<std::string>());
  };
  EXPECT_TRUE(handler.handle("slow", Json{{"label", "first"}, {"ms", 300}}, respond));
  EXPECT_TRUE(handler.handle("slow", Json{{"label", "second"}, {"ms", 10}}, respond));
  ASSERT_TRUE(loop.run_until([&] { return order.size() == 2; }));
  // The second call (10 ms) finishes before the first (300 ms), so replies follow finishing order,
  // not call order.
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
}

TEST(CommandHandler, AsynchronousArgumentErrorsAndThrowsStillAnswerOnce) {
  MainLoop loop;
  CommandHandler handler(slow_commands(), loop.poster());
  std::vector<Reply> replies;
  // Missing ms is an argument error, yet it still answers through the loop.
  handler.handle("slow", Json{{"label", "x"}}, [&](Reply r) { replies.push_back(r); });
  handler.handle("throws", Json::object(), [&](Reply r) { replies.push_back(r); });
  ASSERT_TRUE(loop.run_until([&] { return replies.size() == 2; }));
  // Pumps 100 ms more with a never-true condition so that a duplicate reply would be caught.
  loop.run_until([] { return false; }, 100ms);  // nothing more arrives
  ASSERT_EQ(replies.size(), 2u);
  std::set<std::string> errors{replies[0].error, replies[1].error};
  EXPECT_TRUE(errors.count("invalid args `ms` for command `slow`: command slow missing required key ms"));
  // The exception's what() text is wrapped in the internal-error message.
  EXPECT_TRUE(errors.count("Erreur interne de la commande throws : boom"));
}

TEST(CommandHandler, HungWaitingWorkDoesNotStarveTheComputePool) {
  MainLoop loop;
  CommandTable table = slow_commands();
  table.add(command<>("compute", RunKind::pool, {}, []() -> Result<std::string> { return std::string("done"); }));
  CommandHandler handler(std::move(table), loop.poster());
  int answered = 0;
  // Many long waits on the waiting lane...
  for (int i = 0; i < 32; ++i) handler.handle("slow", Json{{"label", "w"}, {"ms", 2000}}, [&](Reply) { ++answered; });
  // ...and compute work still answers at once.
  std::optional<Reply> compute;
  handler.handle("compute", Json::object(), [&](Reply r) { compute = r; });
  ASSERT_TRUE(loop.run_until([&] { return compute.has_value(); }));
  // answered being 0 shows the compute reply arrived before any 2000 ms wait ended, so pool work
  // did not queue behind the 32 task-lane sleeps.
  EXPECT_EQ(answered, 0) << "compute work waited behind the waiting lane";
  // Gives the 32 slow replies time to arrive; the outcome is not checked.
  loop.run_until([&] { return answered == 32; });
}

}  // namespace
}  // namespace velmora
