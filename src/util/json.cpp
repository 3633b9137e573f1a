/*
 * Turns JSON values into text that never throws on bad UTF-8, and words a value of the wrong type
 * or range as the reader's refusal, naming the value found and what was expected.
 */
#include "util/json.hpp"

namespace velmora {
namespace {

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // Signed and unsigned integers read alike, e.g. 5 gives "integer `5`".
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // Dumped with its quotes and escapes, bad bytes replaced.
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string mismatch_reason(const Json& found, std::string_view expected, bool out_of_range) {
  // The flag only switches the opening words: "invalid value" for a value out of range, "invalid
  // type" otherwise.
  return std::string(out_of_range ? "invalid value: " : "invalid type: ") + describe(found) + ", expected " +
         std::string(expected);
}

}  // namespace velmora
