/*
 * Wraps one compiled PCRE2 pattern: the constructor compiles it with UTF and Unicode classes, the
 * destructor frees it, and each `find` makes and frees its own match data. The compiled code is
 * therefore only read while matching.
 */
#include "publish/unicode_pattern.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace velmora {
namespace {

// The header keeps the code as `void*`, so every use casts it back here.
pcre2_code* as_code(void* code) { return static_cast<pcre2_code*>(code); }

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

UnicodePattern::UnicodePattern(std::string_view pattern) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error_code, &error_offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    std::fprintf(stderr, "pattern does not compile at %zu: %s\n", static_cast<size_t>(error_offset),
                 reinterpret_cast<const char*>(message));
    std::abort();
  }
  // The machine-code matcher is several times faster on long texts; without it (a platform
  // PCRE2 has no JIT for) the interpreter gives the same matches.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  code_ = code;
}

UnicodePattern::~UnicodePattern() { pcre2_code_free(as_code(code_)); }

std::optional<std::pair<std::size_t, std::size_t>> UnicodePattern::find(std::string_view text) const {
  // Match data sized from the pattern is created for this call alone, so calls running at once
  // share nothing they write.
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(as_code(code_), nullptr));
  const int rc = pcre2_match(as_code(code_), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                             PCRE2_NO_UTF_CHECK, data.get(), nullptr);
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  // `ovector[0]` and `ovector[1]` bound the whole match.
  return std::make_pair(static_cast<std::size_t>(ovector[0]), static_cast<std::size_t>(ovector[1]));
}

}  // namespace velmora
