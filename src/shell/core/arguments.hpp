#pragma once
// Reading a command's arguments from the page's JSON object, key by key, with the refusal
// texts the page receives.
#include <cstdint>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::arg {

// The kinds of argument a command reads. Each names the C++ type the body receives.
struct Text {
  using type = std::string;
};
struct OptionalText {
  using type = std::optional<std::string>;
};
struct Bool {
  using type = bool;
};
struct OptionalBool {
  using type = std::optional<bool>;
};
struct U32 {
  using type = std::uint32_t;
};
struct U16 {
  using type = std::uint16_t;
};
struct TextList {
  using type = std::vector<std::string>;
};
struct ByteList {
  using type = std::vector<std::uint8_t>;
};

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

Result<std::string> read(Text, const Json* value);
Result<std::optional<std::string>> read(OptionalText, const Json* value);
// The same for arguments the caller no longer needs: the text is moved out of `value`, which
// keeps an empty one. A whole book sent to be written is then never copied.
Result<std::string> take(Text, Json* value);
Result<std::optional<std::string>> take(OptionalText, Json* value);
template <class Kind>
Result<typename Kind::type> take(Kind kind, Json* value) {
  return read(kind, value);
}
Result<bool> read(Bool, const Json* value);
Result<std::optional<bool>> read(OptionalBool, const Json* value);
Result<std::uint32_t> read(U32, const Json* value);
Result<std::uint16_t> read(U16, const Json* value);
Result<std::vector<std::string>> read(TextList, const Json* value);
Result<std::vector<std::uint8_t>> read(ByteList, const Json* value);

// Kinds whose key may be left out (or sent as null).
template <class Kind>
inline constexpr bool is_optional_kind = std::is_same_v<Kind, OptionalText> || std::is_same_v<Kind, OptionalBool>;

namespace detail {

template <class Kind, class Arguments, class Reader>
Result<typename Kind::type> key_of(Arguments& args, std::string_view command, std::string_view key, Reader reader) {
  decltype(&args) value = nullptr;
  if (args.is_object()) {
    auto found = args.find(std::string(key));
    if (found != args.end()) value = &*found;
  }
  if (value == nullptr && !is_optional_kind<Kind>) {
    return make_error(invalid_args_text(command, key,
                                        "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  auto result = reader(Kind{}, value);
  if (!result) return make_error(invalid_args_text(command, key, result.error()));
  return result;
}

}  // namespace detail

// Reads one key: the refusal text when it is missing (for a required kind) or mismatched.
template <class Kind>
Result<typename Kind::type> read_key(const Json& args, std::string_view command, std::string_view key) {
  return detail::key_of<Kind>(args, command, key, [](auto kind, const Json* value) { return read(kind, value); });
}

// Reads one key as `read_key` does, moving its text out of `args`.
template <class Kind>
Result<typename Kind::type> take_key(Json& args, std::string_view command, std::string_view key) {
  return detail::key_of<Kind>(args, command, key, [](auto kind, Json* value) { return take(kind, value); });
}

}  // namespace velmora::arg
