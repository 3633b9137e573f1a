#pragma once
// What a command answers: a JSON value, raw bytes (only for binary file reads), or one error
// text. The channel turns it into the page's resolved or rejected promise.
#include <string>
#include <utility>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora {

// Raw bytes answered as a binary buffer on the page, never as a JSON array.
struct RawBytes {
  std::string data;
};

struct Reply {
  enum class Kind { value, bytes, error };
  Kind kind = Kind::value;
  Json value;         // kind == value
  std::string bytes;  // kind == bytes
  std::string error;  // kind == error

  static Reply of_value(Json v) {
    Reply r;
    r.value = std::move(v);
    return r;
  }
  static Reply of_bytes(std::string b) {
    Reply r;
    r.kind = Kind::bytes;
    r.bytes = std::move(b);
    return r;
  }
  static Reply of_error(std::string text) {
    Reply r;
    r.kind = Kind::error;
    r.error = std::move(text);
    return r;
  }
  bool is_error() const { return kind == Kind::error; }
};

inline Reply to_reply(Result<Unit> result) {
  return result ? Reply::of_value(nullptr) : Reply::of_error(result.error());
}
inline Reply to_reply(Result<void> result) {
  return result ? Reply::of_value(nullptr) : Reply::of_error(result.error());
}
inline Reply to_reply(Result<RawBytes> result) {
  return result ? Reply::of_bytes(std::move(result).value().data) : Reply::of_error(result.error());
}
template <class T>
Reply to_reply(Result<T> result) {
  if (!result) return Reply::of_error(result.error());
  return Reply::of_value(Json(std::move(result).value()));
}

}  // namespace velmora
