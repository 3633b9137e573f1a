/*
 * Turns the JSON values of a command's arguments into typed values, choosing each read or take
 * overload by a tag type. When a value has the wrong kind or range, the overload returns an error
 * text from `mismatch_reason`. The take forms move the string out of the JSON instead of copying
 * it. The optional forms count a null pointer or JSON null as absent. Byte lists come either as
 * base64 text or as an array of numbers, each checked as a u8.
 */
#include "shell/core/arguments.hpp"

#include <limits>
#include <optional>

namespace velmora::arg {
namespace {

template <class Int>
Result<Int> read_unsigned(const Json* value, std::string_view expected) {
  // The JSON parser keeps non-negative integers unsigned, but values built in code may be
  // signed: both count by their value.
  if (value->is_number_integer()) {
    // A negative value is caught before the unsigned read, so -1 never wraps to a huge number. For
    // u16, 70000 passes this test but exceeds 65535 and is refused below.
    const bool negative = !value->is_number_unsigned() && value->get<std::int64_t>() < 0;
    if (negative || value->get<std::uint64_t>() > std::numeric_limits<Int>::max()) {
      return make_error(mismatch_reason(*value, expected, true));
    }
    return static_cast<Int>(value->get<std::uint64_t>());
  }
  return make_error(mismatch_reason(*value, expected));
}

}  // namespace

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// `value` must not be null here, unlike in the optional forms.
Result<std::string> read(Text, const Json* value) {
  if (!value->is_string()) return make_error(mismatch_reason(*value, "a string"));
  return value->get<std::string>();
}

Result<std::optional<std::string>> read(OptionalText, const Json* value) {
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return make_error(mismatch_reason(*value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::string> take(Text, Json* value) {
  if (!value->is_string()) return make_error(mismatch_reason(*value, "a string"));
  // `get_ref` gives the stored string itself, so a long text is moved rather than copied.
  return std::move(value->get_ref<std::string&>());
}

Result<std::optional<std::string>> take(OptionalText, Json* value) {
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return make_error(mismatch_reason(*value, "a string"));
  return std::optional<std::string>(std::move(value->get_ref<std::string&>()));
}

Result<bool> read(Bool, const Json* value) {
  if (!value->is_boolean()) return make_error(mismatch_reason(*value, "a boolean"));
  return value->get<bool>();
}

Result<std::optional<bool>> read(OptionalBool, const Json* value) {
  if (value == nullptr || value->is_null()) return std::optional<bool>();
  // Reusing the plain reader gives both forms the same error text.
  auto flag = read(Bool{}, value);
  if (!flag) return std::move(flag).take_error();
  return std::optional<bool>(*flag);
}

Result<std::uint32_t> read(U32, const Json* value) { return read_unsigned<std::uint32_t>(value, "u32"); }

Result<std::uint16_t> read(U16, const Json* value) { return read_unsigned<std::uint16_t>(value, "u16"); }

Result<std::vector<std::string>> read(TextList, const Json* value) {
  if (!value->is_array()) return make_error(mismatch_reason(*value, "a sequence"));
  std::vector<std::string> items;
  items.reserve(value->size());
  for (const auto& item : *value) {
    if (!item.is_string()) return make_error(mismatch_reason(item, "a string"));
    items.push_back(item.get<std::string>());
  }
  return items;
}

// Standard base64 with its padding; nothing when the text holds anything else.
std::optional<std::vector<std::uint8_t>> decode_base64(const std::string& text) {
  // Each group of four characters gives at most three bytes, so any other length is refused; the
  // empty text gives no bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  const auto value_of = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding counts only in the last group; an "=" anywhere else has no value and fails below.
    const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    // A single pad must be the last character: "TW=A" counts one pad but holds it third, and is
    // refused.
    if (padding == 1 && text[i + 2] == '=') return std::nullopt;
    std::uint32_t group = 0;
    for (int k = 0; k < 4; ++k) {
      // Padded places count as zero bits, so the group still holds 24 bits.
      const int v = k >= 4 - padding ? 0 : value_of(text[i + k]);
      if (v < 0) return std::nullopt;
      group = group << 6 | static_cast<std::uint32_t>(v);
    }
    // For "TWE=" the values 19, 22 and 4 and a zero give the group 0x4D6100; with one pad only the
    // bytes 0x4D and 0x61 are kept.
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
  }
  return bytes;
}

Result<std::vector<std::uint8_t>> read(ByteList, const Json* value) {
  // Large contents (a downloaded photograph) come as one base64 text: as an array of numbers
  // they would cost the page and the parser several times their size.
  if (value->is_string()) {
    auto bytes = decode_base64(value->get_ref<const std::string&>());
    if (!bytes) return make_error("invalid value: text that is not base64, expected a sequence of bytes");
    return std::move(*bytes);
  }
  if (!value->is_array()) return make_error(mismatch_reason(*value, "a sequence"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value->size());
  for (const auto& item : *value) {
    // Each element goes through the same range check, so 256 or -1 is refused as not a u8.
    auto byte = read_unsigned<std::uint8_t>(&item, "u8");
    if (!byte) return std::move(byte).take_error();
    bytes.push_back(*byte);
  }
  return bytes;
}

}  // namespace velmora::arg
