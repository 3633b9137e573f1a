/*
 * Keeps unclaimed byte strings in a map keyed by random 32-digit lowercase hexadecimal names, each
 * stamped with the time it was put. Every put first drops entries older than transfer_lifetime, so
 * expiry happens only when new data arrives. take hands the data out once and erases it.
 */
#include "shell/desktop/transfer_store.hpp"

#include <cstdint>
#include <random>

namespace velmora {
namespace {

// 128 random bits: a page that was not given the name cannot guess it.
std::string random_name() {
  static std::random_device device;
  static std::mt19937_64 generator((static_cast<std::uint64_t>(device()) << 32) ^ device());
  static constexpr char digits[] = "0123456789abcdef";
  std::string name;
  for (int i = 0; i < 2; ++i) {
    // Each 64-bit half mixes the seeded generator's output with fresh device bits, and its sixteen
    // 4-bit digits are taken from the low end upward.
    std::uint64_t bits = generator() ^ (static_cast<std::uint64_t>(device()) << 32) ^ device();
    for (int j = 0; j < 16; ++j, bits >>= 4) name += digits[bits & 0xF];
  }
  return name;
}

}  // namespace

std::string TransferStore::put(std::string data, Clock::time_point now) {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    it = it->second.since < now - transfer_lifetime ? waiting_.erase(it) : std::next(it);
  }
  std::string name;
  do {
    name = random_name();
  } while (waiting_.count(name) != 0);
  waiting_.emplace(name, Waiting{std::move(data), now});
  return name;
}

Json TransferStore::put_long_members(Json& value, std::size_t long_bytes, Clock::time_point now) {
  Json names = Json::object();
  if (!value.is_object()) return names;
  for (auto& [key, member] : value.items()) {
    // Only string members at least long_bytes long move: with long_bytes 1000, a 999-byte string
    // stays where it is.
    if (!member.is_string() || member.get_ref<const std::string&>().size() < long_bytes) continue;
    names[key] = put(std::move(member.get_ref<std::string&>()), now);
    member = std::string();
  }
  return names;
}

std::optional<std::string> TransferStore::take(std::string_view name) {
  auto found = waiting_.find(name);
  if (found == waiting_.end()) return std::nullopt;
  std::string data = std::move(found->second.data);
  waiting_.erase(found);
  return data;
}

}  // namespace velmora
