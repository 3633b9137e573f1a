/*
 * Drives CloseSequence through scripted runs of window events. After each event it checks the
 * action answered and whether closing() reports the window as going. apply maps each Event onto
 * one CloseSequence call, and every case starts from a fresh sequence, so each case reads as a
 * timeline. A second test checks that page_bridge_script leaves none of its @NAME@ placeholders
 * unfilled.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "shell/desktop/page_bridge.hpp"

namespace velmora {
namespace {

// One thing that happens to the window while it closes, and what the sequence must answer.
enum class Event { request, request_before_load, hooks_done, hooks_stay, page_busy, wait_over, close_now };

// One scripted moment: the event, the action expected back, and the value closing() must have
// right after it.
struct Step {
  Event event;
  CloseAction expected;
  bool closing_after;
};

// request and request_before_load differ only in the flag passed to requested(), which says
// whether the page is loaded and so has hooks to run. hooks_done and hooks_stay pass whether the
// hooks asked to stay.
CloseAction apply(CloseSequence& sequence, Event event) {
  switch (event) {
    case Event::request:
      return sequence.requested(true);
    case Event::request_before_load:
      return sequence.requested(false);
    case Event::hooks_done:
      return sequence.hooks_answered(false);
    case Event::hooks_stay:
      return sequence.hooks_answered(true);
    case Event::page_busy:
      return sequence.page_busy();
    case Event::wait_over:
      return sequence.wait_over();
    case Event::close_now:
      return sequence.close_now();
  }
  // Reached only for a value outside the enumerators; it keeps every path returning a value.
  return CloseAction::none;
}

// Short names keep each step of the case tables below on one line.
constexpr auto none = CloseAction::none;
constexpr auto run_hooks = CloseAction::run_hooks;
constexpr auto wait_again = CloseAction::wait_again;
constexpr auto close = CloseAction::close;

// While the hooks run, page_busy restarts the wait and answers wait_again. Once the hooks have
// asked to stay or the window has closed, both page_busy and wait_over answer none.
TEST(CloseSequence, HooksKeepTheWindowOnlyWhenTheyAnswerAndAskToStay) {
  struct Case {
    const char* label;
    std::vector<Step> steps;
  } cases[] = {
      {"hooks that finish let the window go",
       {{Event::request, run_hooks, true}, {Event::hooks_done, close, true}}},
      {"a page not loaded yet has no hooks to wait for",
       {{Event::request_before_load, close, true}, {Event::request, none, true}}},
      {"a second request while the hooks run is the same request",
       {{Event::request, run_hooks, true}, {Event::request, none, true}, {Event::hooks_done, close, true}}},
      {"a page that never answers cannot keep the window past the wait, even answering late",
       {{Event::request, run_hooks, true},
        {Event::wait_over, close, true},
        {Event::hooks_stay, none, true},
        {Event::close_now, none, true}}},
      {"a hook asking to stay keeps the window open, and the page then closes it at once",
       {{Event::request, run_hooks, true},
        {Event::hooks_stay, none, false},
        {Event::wait_over, none, false},
        {Event::close_now, close, true},
        {Event::request, none, true}}},
      {"after staying, the author's next close runs the hooks again",
       {{Event::request, run_hooks, true},
        {Event::hooks_stay, none, false},
        {Event::request, run_hooks, true},
        {Event::hooks_done, close, true}}},
      {"the page may close the window while its hooks still run",
       {{Event::request, run_hooks, true},
        {Event::close_now, close, true},
        {Event::hooks_done, none, true},
        {Event::wait_over, none, true}}},
      {"the page may close the window without any request", {{Event::close_now, close, true}, {Event::close_now, none, true}}},
      {"a page still writing keeps the window waiting, and asking to stay keeps it open",
       {{Event::request, run_hooks, true},
        {Event::page_busy, wait_again, true},
        {Event::page_busy, wait_again, true},
        {Event::hooks_stay, none, false},
        {Event::page_busy, none, false},
        {Event::wait_over, none, false}}},
      {"a page still writing that then stops answering loses the window at the wait's end",
       {{Event::request, run_hooks, true}, {Event::page_busy, wait_again, true}, {Event::wait_over, close, true}, {Event::page_busy, none, true}}},
  };
  // Tracing the fifth case: request answers run_hooks and closing() turns true. hooks_stay answers
  // none and closing() turns false. The wait that then ends finds nothing to close, close_now
  // closes, and a later request is ignored. In every case, each event after a close answers none.
  for (const auto& c : cases) {
    CloseSequence sequence;
    EXPECT_FALSE(sequence.closing()) << c.label;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      EXPECT_EQ(apply(sequence, step.event), step.expected) << c.label << ", step " << i;
      EXPECT_EQ(sequence.closing(), step.closing_after) << c.label << ", step " << i;
    }
  }
}

// The script's words for staying open and closing at once are the window's own, put in when
// the script is made.
TEST(PageBridge, EveryPlaceholderOfTheScriptIsFilled) {
  // The token and nonce are arbitrary. Any text left in the @NAME@ form means a substitution was
  // skipped.
  const std::string script = page_bridge_script("token", "nonce");
  EXPECT_FALSE(std::regex_search(script, std::regex("@[A-Z_]+@")));
}

}  // namespace
}  // namespace velmora
