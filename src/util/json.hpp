#pragma once
// One JSON type for the whole back end. Results keep their keys in insertion order because
// the page and the stored files rely on the order each record gives.
#include <nlohmann/json.hpp>
#include <string>

namespace velmora {

using Json = nlohmann::ordered_json;

// Serialises without ever throwing: text that is not valid UTF-8 (file names, program
// output) is written with replacement characters.
std::string dump_json(const Json& value);

}  // namespace velmora
