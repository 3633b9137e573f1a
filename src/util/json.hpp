#pragma once
// One JSON type for the whole back end. Results keep their keys in insertion order because
// the page and the stored files rely on the order each record gives.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmora {

using Json = nlohmann::ordered_json;

// Serialises without ever throwing: text that is not valid UTF-8 (file names, program
// output) is written with replacement characters.
std::string dump_json(const Json& value);

// The JSON reader's description of a value of the wrong type or out of range, such as
// "invalid type: integer `5`, expected a string": the page's arguments and the answers of
// servers are refused in the same words.
std::string mismatch_reason(const Json& found, std::string_view expected, bool out_of_range = false);

}  // namespace velmora
