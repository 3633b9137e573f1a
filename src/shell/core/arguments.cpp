#include "shell/core/arguments.hpp"

#include <limits>

namespace velmora::arg {
namespace {

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

template <class Int>
Result<Int> read_unsigned(const Json* value, std::string_view expected) {
  // The JSON parser keeps non-negative integers unsigned, but values built in code may be
  // signed: both count by their value.
  if (value->is_number_integer()) {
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

std::string mismatch_reason(const Json& found, std::string_view expected, bool out_of_range) {
  return std::string(out_of_range ? "invalid value: " : "invalid type: ") + describe(found) + ", expected " +
         std::string(expected);
}

Result<std::string> read(Text, const Json* value) {
  if (!value->is_string()) return make_error(mismatch_reason(*value, "a string"));
  return value->get<std::string>();
}

Result<std::optional<std::string>> read(OptionalText, const Json* value) {
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return make_error(mismatch_reason(*value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

Result<bool> read(Bool, const Json* value) {
  if (!value->is_boolean()) return make_error(mismatch_reason(*value, "a boolean"));
  return value->get<bool>();
}

Result<std::optional<bool>> read(OptionalBool, const Json* value) {
  if (value == nullptr || value->is_null()) return std::optional<bool>();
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

Result<std::vector<std::uint8_t>> read(ByteList, const Json* value) {
  if (!value->is_array()) return make_error(mismatch_reason(*value, "a sequence"));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value->size());
  for (const auto& item : *value) {
    auto byte = read_unsigned<std::uint8_t>(&item, "u8");
    if (!byte) return std::move(byte).take_error();
    bytes.push_back(*byte);
  }
  return bytes;
}

}  // namespace velmora::arg
