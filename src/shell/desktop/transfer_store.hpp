#pragma once
// Raw bytes and long texts cross as HTTP bodies on the application's scheme rather than inside
// the channel's messages: measured here, the web view moves 5 MB that way in a third of the
// time a reply string takes, and a long argument posted as a body skips the conversion of a
// script string. Each waits here under a random name until it is claimed, once; whatever
// nobody claims is dropped after a while.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace velmora {

// Paths of the application's scheme below this prefix are transfers, never assets.
inline constexpr std::string_view transfer_path_prefix = "/__velmora/answer/";

class TransferStore {
 public:
  using Clock = std::chrono::steady_clock;

  // Keeps the data and returns the name to claim it with.
  std::string put(std::string data, Clock::time_point now = Clock::now());
  // The data, once; nothing for an unknown or already claimed name.
  std::optional<std::string> take(std::string_view name);
  // Moves each string member of `value`, an object, that is `long_bytes` long or longer out into
  // the store: the member's place holds an empty text, and the answer names, per key, where
  // its text waits. An empty object when there was none (or `value` is no object).
  Json put_long_members(Json& value, std::size_t long_bytes, Clock::time_point now = Clock::now());
  std::size_t size() const { return waiting_.size(); }

 private:
  struct Waiting {
    std::string data;
    Clock::time_point since;
  };
  std::map<std::string, Waiting, std::less<>> waiting_;
};

// How long an unclaimed answer is kept (a page that reloaded mid-call never claims it).
inline constexpr std::chrono::seconds transfer_lifetime{120};

}  // namespace velmora
