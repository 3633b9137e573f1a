#include "lang/org_prose.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <cstdlib>
#include <memory>
#include <optional>

#include "lang/unicode_text.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace {

// The markup patterns, compiled once for the whole process and only read afterwards. They are
// compiled anchored: the scan asks whether markup starts exactly where it stands. The engine's
// start-up checks are turned off: before each anchored try they would look through the rest of
// the line for a character the pattern needs, which on a long line full of "[" is quadratic.
struct MarkupPatterns {
  pcre2_code* tag;         // :word: or :word:{...}:
  pcre2_code* plain_tag;   // :word: alone, for where no brace group can follow
  pcre2_code* footnote;    // [fn:label]
  pcre2_code* link_open;   // [[target] plus the "[" or "]" that follows it
  pcre2_code* link_close;  // ]] closing a link description
  pcre2_code* bare_path;   // a URL or an absolute path
};

pcre2_code* compile_anchored(const char* pattern) {
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_ANCHORED | PCRE2_NO_START_OPTIMIZE, &error,
                                   &error_offset, nullptr);
  if (code == nullptr) std::abort();  // the patterns are fixed: failing here is a build fault
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // interpreted when JIT is unavailable
  return code;
}

const MarkupPatterns& patterns() {
  static const MarkupPatterns compiled{
      compile_anchored(R"(:\w+(?::\{[^}]*\})?:)"),
      compile_anchored(R"(:\w+:)"),
      compile_anchored(R"(\[fn:[^\]]+\])"),
      compile_anchored(R"(\[\[[^\]\[]*\](?:\[|\])?)"),
      compile_anchored(R"(\]\])"),
      compile_anchored(R"((?:https?://|file:/|/)[^\s,;()]+)"),
  };
  return compiled;
}

using MatchData = std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>;

// Length in bytes of the pattern's match starting exactly at `pos`, or 0.
std::size_t match_at(const pcre2_code* code, std::string_view line, std::size_t pos, pcre2_match_data* data) {
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), pos, PCRE2_NO_UTF_CHECK,
                             data, nullptr);
  if (rc < 0) return 0;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  return ovector[1] - ovector[0];
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The eight bytes at `pos` (which must exist), read as one word.
std::uint64_t word_at(std::string_view text, std::size_t pos) {
  std::uint64_t word;
  std::memcpy(&word, text.data() + pos, sizeof word);
  return word;
}

std::uint32_t utf16_units(std::string_view text) {
  std::uint32_t units = 0;
  std::size_t pos = 0;
  for (; pos + 8 <= text.size() && (word_at(text, pos) & kHighBits) == 0; pos += 8) units += 8;  // ASCII
  for (; pos < text.size(); ++pos) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// A bare path counts only at the start of the line or after white space, "(" or "[", so
// "et/ou" keeps its slash.
bool path_may_start(std::string_view line, std::size_t pos) {
  if (pos == 0) return true;
  if (const unsigned char before = static_cast<unsigned char>(line[pos - 1]); before < 0x80) {
    return before == '(' || before == '[' || before == ' ' || (before >= '\t' && before <= '\r');
  }
  std::size_t start = pos - 1;
  while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
  std::size_t cursor = start;
  const char32_t before = next_char(line, cursor);
  return before == '(' || before == '[' || is_white_space(before);
}

enum class LineVerdict { skip, scan };

// Decides from the trimmed line whether it can hold prose; `in_drawer` carries the property
// drawer across lines.
LineVerdict classify_line(std::string_view t, bool& in_drawer) {
  if (t.size() == 12 && (t == ":PROPERTIES:" || in_drawer)) {
    in_drawer = true;
    return LineVerdict::skip;
  }
  if (in_drawer) {
    if (t.size() == 5 && t == ":END:") in_drawer = false;
    return LineVerdict::skip;
  }
  if (t.empty()) return LineVerdict::skip;
  if (t.front() == '*' || t.front() == '#' || t.front() == ':') return LineVerdict::skip;
  if (t.starts_with("- ")) {
    const std::string_view rest = t.substr(2);
    if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
      const std::string_view key = trim_white_space(rest.substr(0, colon));
      if (!key.empty() && key.find(' ') == std::string_view::npos) return LineVerdict::skip;  // "- Nom : Jean"
    }
    if (t.size() < 11 && t.find("TODO") != std::string_view::npos) return LineVerdict::skip;  // "- TODO x"
  }
  return LineVerdict::scan;
}

// Bytes that may start markup, need decoding or stand for something else: everything else is
// copied in runs.
struct SpecialBytes {
  bool table[256] = {};
  constexpr SpecialBytes() {
    for (int c = 0x80; c < 256; ++c) table[c] = true;
    for (unsigned char c : {':', '[', ']', 'h', 'f', '/', '\r'}) table[c] = true;
  }
};
constexpr SpecialBytes kSpecial;

// The end of the run of ordinary bytes starting at `pos`, sixteen bytes at a time where the
// processor allows.
std::size_t plain_run_end(std::string_view line, std::size_t pos) {
#ifdef __SSE2__
  const __m128i colon = _mm_set1_epi8(':'), open = _mm_set1_epi8('['), close = _mm_set1_epi8(']'),
                h = _mm_set1_epi8('h'), f = _mm_set1_epi8('f'), slash = _mm_set1_epi8('/'), cr = _mm_set1_epi8('\r');
  while (pos + 16 <= line.size()) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + pos));
    __m128i special = _mm_or_si128(_mm_cmpeq_epi8(bytes, colon), _mm_cmpeq_epi8(bytes, open));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, close));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, h));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, f));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, slash));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, cr));
    const int mask = _mm_movemask_epi8(special) | _mm_movemask_epi8(bytes);  // high bit: not ASCII
    if (mask != 0) return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    pos += 16;
  }
#endif
  while (pos < line.size() && !kSpecial.table[static_cast<unsigned char>(line[pos])]) ++pos;
  return pos;
}

// out[i] = column + i for a run of one-unit characters.
void fill_columns(std::uint32_t* out, std::size_t n, std::uint32_t column) {
  std::size_t i = 0;
#ifdef __SSE2__
  __m128i next = _mm_setr_epi32(static_cast<int>(column), static_cast<int>(column + 1), static_cast<int>(column + 2),
                                static_cast<int>(column + 3));
  const __m128i four = _mm_set1_epi32(4);
  for (; i + 4 <= n; i += 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), next);
    next = _mm_add_epi32(next, four);
  }
#endif
  for (; i < n; ++i) out[i] = column + static_cast<std::uint32_t>(i);
}

constexpr std::size_t kBlockRoom = 16;

#ifdef __SSE2__
void fill_sixteen_columns(std::uint32_t* out, std::uint32_t column) {
  const __m128i first = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(column)), _mm_setr_epi32(0, 1, 2, 3));
  const __m128i four = _mm_set1_epi32(4);
  const __m128i second = _mm_add_epi32(first, four);
  const __m128i third = _mm_add_epi32(second, four);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), second);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), third);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_add_epi32(third, four));
}
#endif

// Where the prose goes: buffers sized for the worst case up front (never more prose bytes or
// characters than document bytes), filled through plain pointers.
struct ProseSink {
  char* text;
  std::size_t text_size = 0;
  std::uint32_t* offsets;
  std::size_t offsets_size = 0;
  void put(char c, std::uint32_t column) {
    text[text_size++] = c;
    offsets[offsets_size++] = column;
  }
};

// The first `c` at or after `from`, remembered while the scan moves forward so that each line is
// searched once however many markers it holds.
class NextByte {
 public:
  NextByte(std::string_view line, char c) : line_(line), c_(c) {}
  std::size_t at_or_after(std::size_t from) {
    // The remembered answer holds for any `from` between where it was searched from and itself.
    if (from < searched_from_ || (found_ != std::string_view::npos && found_ < from)) {
      found_ = line_.find(c_, from);
      searched_from_ = from;
    }
    return found_;
  }

 private:
  std::string_view line_;
  char c_;
  std::size_t searched_from_ = std::string_view::npos;
  std::size_t found_ = std::string_view::npos;
};

// A tag at `pos` by the patterns. The brace group is tried only when the first "}" that follows
// is itself followed by ":" (the only way the group can match), so that a line full of ":a:{"
// is not searched to its end again and again.
std::size_t tag_by_pattern(std::string_view line, std::size_t pos, NextByte& next_close_brace, pcre2_match_data* data) {
  const MarkupPatterns& p = patterns();
  const std::size_t brace = next_close_brace.at_or_after(pos);
  const bool group_possible = brace != std::string_view::npos && brace + 1 < line.size() && line[brace + 1] == ':';
  return match_at(group_possible ? p.tag : p.plain_tag, line, pos, data);
}

// Reads one kept line, dropping markup and adding each kept character with its UTF-16 column.
//
// A line comes from any file, so no pattern may be tried where it would search to the end of
// the line in vain, again and again: a footnote reference is tried only when a "]" follows, and
// the brace group of a tag only when the first "}" that follows is itself followed by ":" (the
// only way that group can match). Matching stays linear in the line's length.
bool scan_line_by_patterns(std::string_view line, std::size_t /*readable*/, ProseSink& sink, pcre2_match_data* data) {
  const MarkupPatterns& p = patterns();
  NextByte next_close_bracket(line, ']');
  NextByte next_close_brace(line, '}');
  std::uint32_t column = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    // A run of plain ASCII is copied as it is, one column per byte.
    const std::size_t run = plain_run_end(line, pos);
    if (run > pos) {
      const std::size_t n = run - pos;
      std::memcpy(sink.text + sink.text_size, line.data() + pos, n);
      sink.text_size += n;
      fill_columns(sink.offsets + sink.offsets_size, n, column);
      sink.offsets_size += n;
      column += static_cast<std::uint32_t>(n);
      pos = run;
      if (pos == line.size()) break;
    }
    const unsigned char byte = static_cast<unsigned char>(line[pos]);
    std::size_t matched = 0;
    if (byte == ':') {
      matched = tag_by_pattern(line, pos, next_close_brace, data);
    } else if (byte == '[') {
      if (next_close_bracket.at_or_after(pos) != std::string_view::npos) matched = match_at(p.footnote, line, pos, data);
      if (matched == 0) matched = match_at(p.link_open, line, pos, data);
    } else if (byte == ']') {
      matched = match_at(p.link_close, line, pos, data);
    }
    // Words beginning with "h" or "f" are common: the pattern runs only where its prefix is.
    const std::string_view rest = line.substr(pos);
    const bool path_prefix = byte == '/' || (byte == 'h' && rest.starts_with("http")) ||
                             (byte == 'f' && rest.starts_with("file:/"));
    if (matched == 0 && path_prefix && path_may_start(line, pos)) {
      matched = match_at(p.bare_path, line, pos, data);
    }
    if (matched > 0) {
      column += utf16_units(line.substr(pos, matched));
      pos += matched;
      continue;
    }
    if (byte < 0x80) {
      // A carriage return left inside a line would end a paragraph for the checker and shift
      // every later paragraph number; it reads as the blank it stands for.
      sink.put(byte == '\r' ? ' ' : static_cast<char>(byte), column);
      ++column;
      ++pos;
    } else {
      // The text is well-formed UTF-8 here (repaired before the scan): the lead byte alone
      // gives the length, and four-byte characters are the ones outside the BMP.
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      sink.offsets[sink.offsets_size++] = column;
      char* out = sink.text + sink.text_size;
      for (std::size_t i = 0; i < length; ++i) out[i] = line[pos + i];
      sink.text_size += length;
      pos += length;
      column += length == 4 ? 2 : 1;
    }
  }
  return true;
}

// The quick scan: the same reading as `scan_line_by_patterns`, with the markup recognised by
// hand wherever only ASCII is involved, which is nearly always. Where a word of a tag or the
// tail of a path reaches a character beyond ASCII, the pattern decides, since only the engine
// knows which of those characters are word characters or white space.

// The patterns' classes within ASCII (the engine's own reading of them: a test holds both
// scans to agreement on every ASCII byte).
constexpr bool is_word_byte(unsigned char c) {  // \w
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
constexpr bool ends_path(unsigned char c) {  // [\s,;()]
  return c == ' ' || (c >= '\t' && c <= '\r') || c == ',' || c == ';' || c == '(' || c == ')';
}

// Markup starts only at these bytes (a URL or a file path is noticed at its first ":" or "/"),
// and a carriage return stands for a blank: everything between them is copied in one go.
bool is_marker(unsigned char c) { return c == ':' || c == '[' || c == ']' || c == '/' || c == '\r'; }

// Length of the well-formed multi-byte character starting at `pos`, or 0 (overlong forms,
// surrogates and values past U+10FFFF are ill-formed).
std::size_t wide_char_length(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[pos + k]); };
  const auto continues = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  const unsigned char lead = byte(0);
  const std::size_t left = text.size() - pos;
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && continues(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || (lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F)) return 0;
    return continues(1) && continues(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || (lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F)) return 0;
    return continues(1) && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
}

// The same, with the two-byte form (most accented letters) read on the spot.
[[gnu::always_inline]] inline std::size_t wide_char_length_at(std::string_view text, std::size_t pos) {
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  if (lead >= 0xC2 && lead <= 0xDF && pos + 1 < text.size() && (static_cast<unsigned char>(text[pos + 1]) & 0xC0) == 0x80)
    return 2;
  return wide_char_length(text, pos);
}

constexpr std::size_t kIllFormed = std::string_view::npos;

#ifdef __SSE2__
// Sixteen bytes loaded from kPrefixOnes + 16 - n hold 1 in their first n bytes, 0 after.
constexpr unsigned char kPrefixOnes[32] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
#endif

// Copies the line from `pos` up to the next marker byte (or its end), one offset per character,
// and returns where it stopped, or kIllFormed (with the sink left as it is) when it meets a byte
// that is not well-formed UTF-8: the quick scan checks the encoding as it goes.
[[gnu::always_inline]] inline std::size_t copy_stretch(std::string_view line, std::size_t readable, std::size_t pos,
                                                       ProseSink& sink, std::uint32_t& column) {
  char* text = sink.text + sink.text_size;
  std::uint32_t* offsets = sink.offsets + sink.offsets_size;
  std::uint32_t col = column;
  const char* data = line.data();
#ifdef __SSE2__
  const __m128i colon = _mm_set1_epi8(':'), open = _mm_set1_epi8('['), close = _mm_set1_epi8(']'),
                slash = _mm_set1_epi8('/'), cr = _mm_set1_epi8('\r');
  // A block may reach past the line into the rest of the document: the line's end then stops
  // it like a marker.
  while (pos < line.size() && pos + 16 <= readable) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    __m128i marker = _mm_or_si128(_mm_cmpeq_epi8(bytes, colon), _mm_cmpeq_epi8(bytes, open));
    marker = _mm_or_si128(marker, _mm_cmpeq_epi8(bytes, close));
    marker = _mm_or_si128(marker, _mm_or_si128(_mm_cmpeq_epi8(bytes, slash), _mm_cmpeq_epi8(bytes, cr)));
    unsigned markers = static_cast<unsigned>(_mm_movemask_epi8(marker));
    if (line.size() - pos < 16) markers |= 0xFFFFu << (line.size() - pos);
    const unsigned all_wide = static_cast<unsigned>(_mm_movemask_epi8(bytes));  // high bit: not ASCII
    // Stores go a whole block at a time (the buffers have room past their end).
    _mm_storeu_si128(reinterpret_cast<__m128i*>(text), bytes);
    if ((markers | all_wide) == 0) {
      // Sixteen ASCII bytes of prose, the common case: kept apart so that the next block's load
      // follows a predicted branch instead of waiting for this block's tests.
      fill_sixteen_columns(offsets, col);
      offsets += 16;
      col += 16;
      text += 16;
      pos += 16;
      continue;
    }
    // The block's bytes before its first marker belong to the stretch: each character beyond
    // ASCII gets one offset, the ASCII between them one per byte.
    const unsigned end = markers == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(markers));
    const unsigned in_stretch = (1u << end) - 1;
    unsigned wide = all_wide & in_stretch;
    // Accented letters of the Latin alphabets take two bytes and one column: when they are the
    // only characters beyond ASCII and lie whole in the stretch, the columns simply follow on.
    const __m128i continuation_bytes = _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xC0)));  // 80..BF
    const __m128i two_byte_leads = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xC1))),
                                                 _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(0xE0))));
    const unsigned continuations = static_cast<unsigned>(_mm_movemask_epi8(continuation_bytes)) & in_stretch;
    const unsigned leads = static_cast<unsigned>(_mm_movemask_epi8(two_byte_leads)) & in_stretch;
    if (wide == (leads | continuations) && continuations == leads << 1) {
      // Characters: the stretch's bytes less the continuation bytes (summed in the vector).
      const __m128i ones = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPrefixOnes + 16 - end));
      const __m128i counted = _mm_sad_epu8(_mm_and_si128(continuation_bytes, ones), _mm_setzero_si128());
      const unsigned chars =
          end - static_cast<unsigned>(_mm_cvtsi128_si32(counted) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(counted, counted)));
      fill_sixteen_columns(offsets, col);
      offsets += chars;
      col += chars;
      text += end;
      pos += end;
      if (end < 16) break;
      continue;
    }
    unsigned at = 0;
    while (wide != 0) {
      const unsigned lead = static_cast<unsigned>(__builtin_ctz(wide));
      fill_sixteen_columns(offsets, col);
      offsets += lead - at;
      col += lead - at;
      const unsigned length = static_cast<unsigned>(wide_char_length_at(line, pos + lead));
      if (length == 0) return kIllFormed;
      *offsets++ = col;
      col += length == 4 ? 2 : 1;
      at = lead + length;
      wide &= ~0u << at;
    }
    if (at > 16) {  // the last character runs into the next block (so no marker follows it here)
      for (unsigned i = 16; i < at; ++i) text[i] = data[pos + i];
      text += at;
      pos += at;
      continue;
    }
    fill_sixteen_columns(offsets, col);
    offsets += end - at;
    col += end - at;
    text += end;
    pos += end;
    if (end < 16) break;
  }
#endif
  while (pos < line.size()) {
    const unsigned char c = static_cast<unsigned char>(data[pos]);
    if (c < 0x80) {
      if (is_marker(c)) break;
      *text++ = static_cast<char>(c);
      *offsets++ = col++;
      ++pos;
      continue;
    }
    const std::size_t length = wide_char_length(line, pos);
    if (length == 0) return kIllFormed;
    for (std::size_t i = 0; i < length; ++i) *text++ = data[pos + i];
    *offsets++ = col;
    col += length == 4 ? 2 : 1;
    pos += length;
  }
  sink.text_size = static_cast<std::size_t>(text - sink.text);
  sink.offsets_size = static_cast<std::size_t>(offsets - sink.offsets);
  column = col;
  return pos;
}

// What a quick matcher answers when a character beyond ASCII leaves the decision to the pattern.
constexpr std::size_t kAskPattern = std::string_view::npos;

// `:\w+(?::\{[^}]*\})?:` at `pos`. \w+ takes the whole word (nothing it leaves could be ":" or
// "{"), and [^}]* reaches the first "}".
std::size_t quick_tag(std::string_view line, std::size_t pos, NextByte& next_close_brace) {
  std::size_t end = pos + 1;
  for (; end < line.size(); ++end) {
    const unsigned char c = static_cast<unsigned char>(line[end]);
    if (c >= 0x80) return kAskPattern;
    if (!is_word_byte(c)) break;
  }
  if (end == pos + 1 || end == line.size() || line[end] != ':') return 0;
  if (end + 1 < line.size() && line[end + 1] == '{') {
    const std::size_t brace = next_close_brace.at_or_after(end + 2);
    if (brace != std::string_view::npos && brace + 1 < line.size() && line[brace + 1] == ':') return brace + 2 - pos;
  }
  return end + 1 - pos;
}

// `\[fn:[^\]]+\]` at `pos`: up to the first "]", which may not follow "fn:" at once.
std::size_t quick_footnote(std::string_view line, std::size_t pos, NextByte& next_close_bracket) {
  if (line.substr(pos + 1, 3) != "fn:") return 0;
  const std::size_t close = next_close_bracket.at_or_after(pos + 4);
  return close != std::string_view::npos && close > pos + 4 ? close + 1 - pos : 0;
}

// `\[\[[^\]\[]*\](?:\[|\])?` at `pos`. The search stops at the first bracket, so on a line of
// "[[" each byte is looked at a bounded number of times.
std::size_t quick_link_open(std::string_view line, std::size_t pos) {
  if (pos + 1 >= line.size() || line[pos + 1] != '[') return 0;
  std::size_t close = pos + 2;
  while (close < line.size() && line[close] != '[' && line[close] != ']') ++close;
  if (close == line.size() || line[close] != ']') return 0;
  const bool bracket_after = close + 1 < line.size() && (line[close + 1] == '[' || line[close + 1] == ']');
  return close + (bracket_after ? 2 : 1) - pos;
}

// `(?:https?://|file:/|/)[^\s,;()]+` at `start`.
std::size_t quick_path(std::string_view line, std::size_t readable, std::size_t start) {
  const std::string_view rest = line.substr(start);
  const std::size_t prefix = rest.starts_with("https://") ? 8
                             : rest.starts_with("http://") ? 7
                             : rest.starts_with("file:/")  ? 6
                             : rest.starts_with('/')       ? 1
                                                           : 0;
  if (prefix == 0) return 0;
  std::size_t end = start + prefix;
#ifdef __SSE2__
  // Paths are long: sixteen bytes at a time, as far as the document can be read.
  const __m128i blank = _mm_set1_epi8(' '), comma = _mm_set1_epi8(','), semicolon = _mm_set1_epi8(';'),
                open = _mm_set1_epi8('('), close = _mm_set1_epi8(')'), below_tab = _mm_set1_epi8('\t' - 1),
                above_return = _mm_set1_epi8('\r' + 1);
  while (end < line.size() && end + 16 <= readable) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + end));
    __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(bytes, blank), _mm_cmpeq_epi8(bytes, comma));
    stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(bytes, semicolon), _mm_cmpeq_epi8(bytes, open)));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(bytes, close));
    stop = _mm_or_si128(stop, _mm_and_si128(_mm_cmpgt_epi8(bytes, below_tab), _mm_cmplt_epi8(bytes, above_return)));
    unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(stop) | _mm_movemask_epi8(bytes));  // or beyond ASCII
    if (line.size() - end < 16) stops |= 0xFFFFu << (line.size() - end);
    if (stops == 0) {
      end += 16;
      continue;
    }
    end += static_cast<std::size_t>(__builtin_ctz(stops));
    break;
  }
#endif
  for (; end < line.size(); ++end) {
    const unsigned char c = static_cast<unsigned char>(line[end]);
    if (c >= 0x80) return kAskPattern;
    if (ends_path(c)) break;
  }
  return end > start + prefix ? end - start : 0;
}

// Where a URL or file path would start whose scheme ends at the ":" at `colon`, if its scheme
// lies within the stretch just copied as prose; npos otherwise.
std::size_t scheme_start(std::string_view line, std::size_t stretch_start, std::size_t colon) {
  if (colon >= stretch_start + 5 && line.substr(colon - 5, 5) == "https") return colon - 5;
  if (colon >= stretch_start + 4) {
    const std::string_view scheme = line.substr(colon - 4, 4);
    if (scheme == "http" || scheme == "file") return colon - 4;
  }
  return std::string_view::npos;
}

// The UTF-16 length of markup the quick scan removes, or kIllFormed.
std::size_t checked_utf16_units(std::string_view text) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (pos + 8 <= text.size() && (word_at(text, pos) & kHighBits) == 0) {
      units += 8;
      pos += 8;
    } else if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++units;
      ++pos;
    } else {
      const std::size_t length = wide_char_length(text, pos);
      if (length == 0) return kIllFormed;
      units += length == 4 ? 2 : 1;
      pos += length;
    }
  }
  return units;
}

// Reads one kept line as `scan_line_by_patterns` does; false when the line is not well-formed
// UTF-8 (then the sink holds a part of it).
bool scan_line_quick(std::string_view line, std::size_t readable, ProseSink& sink, pcre2_match_data* data) {
  NextByte next_close_bracket(line, ']');
  NextByte next_close_brace(line, '}');
  // The engine reads only well-formed text: before it is first asked, the whole line is checked.
  bool line_checked = false;
  const auto ready_for_pattern = [&] { return line_checked || (line_checked = is_valid_utf8(line)); };
  std::uint32_t column = 0;
  std::size_t pos = 0;
  while (true) {
    const std::size_t stretch_start = pos;
    pos = copy_stretch(line, readable, pos, sink, column);
    if (pos == kIllFormed) return false;
    if (pos == line.size()) return true;
    const char byte = line[pos];
    std::size_t start = pos;
    std::size_t matched = 0;
    switch (byte) {
      case ':': {
        // The path would have started at its scheme, which went out as prose: take it back.
        const std::size_t scheme = scheme_start(line, stretch_start, pos);
        if (scheme != std::string_view::npos && path_may_start(line, scheme)) {
          matched = quick_path(line, readable, scheme);
          if (matched == kAskPattern) {
            if (!ready_for_pattern()) return false;
            matched = match_at(patterns().bare_path, line, scheme, data);
          }
          if (matched > 0) {
            const std::size_t taken_back = pos - scheme;  // ASCII: one byte, offset and column each
            sink.text_size -= taken_back;
            sink.offsets_size -= taken_back;
            column -= static_cast<std::uint32_t>(taken_back);
            start = scheme;
          }
        }
        if (matched == 0) matched = quick_tag(line, pos, next_close_brace);
        if (matched == kAskPattern) {
          if (!ready_for_pattern()) return false;
          matched = tag_by_pattern(line, pos, next_close_brace, data);
        }
        break;
      }
      case '[':
        matched = quick_footnote(line, pos, next_close_bracket);
        if (matched == 0) matched = quick_link_open(line, pos);
        break;
      case ']':
        matched = pos + 1 < line.size() && line[pos + 1] == ']' ? 2 : 0;
        break;
      case '/':
        if (path_may_start(line, pos)) matched = quick_path(line, readable, pos);
        if (matched == kAskPattern) {
          if (!ready_for_pattern()) return false;
          matched = match_at(patterns().bare_path, line, pos, data);
        }
        break;
      default:  // a carriage return
        break;
    }
    if (matched > 0) {
      const std::size_t units = checked_utf16_units(line.substr(start, matched));
      if (units == kIllFormed) return false;
      column += static_cast<std::uint32_t>(units);
      pos = start + matched;
      continue;
    }
    // A carriage return left inside a line would end a paragraph for the checker and shift
    // every later paragraph number; it reads as the blank it stands for.
    sink.put(byte == '\r' ? ' ' : byte, column);
    ++column;
    ++pos;
  }
}

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Most lines start and end with a visible ASCII character: nothing to trim, nothing to decode.
std::string_view trimmed(std::string_view text) {
  if (!text.empty() && static_cast<unsigned char>(text.front()) < 0x80 && !is_ascii_space(text.front()) &&
      static_cast<unsigned char>(text.back()) < 0x80 && !is_ascii_space(text.back())) {
    return text;
  }
  return trim_white_space(text);
}

bool blank(std::string_view text) {
  if (!text.empty() && static_cast<unsigned char>(text.front()) < 0x80 && !is_ascii_space(text.front())) return false;
  return trim_white_space(text).empty();
}

// A line starting with a visible ASCII character other than those that open headings,
// keywords, drawers and list items is prose, whatever follows: the common case, decided at once.
bool opens_prose(std::string_view line, bool in_drawer) {
  if (in_drawer || line.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(line.front());
  return first < 0x80 && !is_ascii_space(first) && first != '*' && first != '#' && first != ':' && first != '-';
}



// Source and example blocks hold code and verbatim text, never prose: a checker reading them
// as French flags every word of a listing. From the opening line to the closing one, in any
// case, every line is left out. An opening line that nothing closes is an ordinary keyword
// line, as Org reads it, and the lines after it stay prose.
enum class BlockKind { source, example };

// Whether `t` (a trimmed line) is `keyword` in any case, then nothing or white space.
bool is_keyword_line(std::string_view t, std::string_view keyword) {
  if (t.size() < keyword.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if ((c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != static_cast<unsigned char>(keyword[i])) return false;
  }
  return t.size() == keyword.size() || t[keyword.size()] == ' ' || t[keyword.size()] == '\t';
}

std::optional<BlockKind> block_opened_by(std::string_view t) {
  if (!t.starts_with("#+")) return std::nullopt;
  if (is_keyword_line(t, "#+begin_src")) return BlockKind::source;
  if (is_keyword_line(t, "#+begin_example")) return BlockKind::example;
  return std::nullopt;
}

bool closes_block(std::string_view t, BlockKind kind) {
  const std::string_view keyword = kind == BlockKind::source ? "#+end_src" : "#+end_example";
  return t.size() == keyword.size() && is_keyword_line(t, keyword);
}

// Finds the line that closes a block. What is not found is remembered per kind: a chapter full
// of opening lines that nothing closes is searched to its end once, not once per line.
class BlockCloser {
 public:
  // The position just past the first line at or after `from` that closes a block of `kind`;
  // npos when there is none.
  std::size_t past_closing_line(std::string_view document, std::size_t from, BlockKind kind) {
    std::size_t& nothing_after = nothing_after_[static_cast<int>(kind)];
    if (from >= nothing_after) return std::string_view::npos;
    for (std::size_t pos = from; pos < document.size();) {
      const std::size_t feed = document.find('\n', pos);
      const std::size_t next = feed == std::string_view::npos ? document.size() : feed + 1;
      const std::string_view line = document.substr(pos, next - pos);
      pos = next;
      if (line.find('#') == std::string_view::npos) continue;
      if (closes_block(trim_white_space(line), kind)) return next;
    }
    nothing_after = from;
    return std::string_view::npos;
  }

 private:
  std::size_t nothing_after_[2] = {std::string_view::npos, std::string_view::npos};
};

// Reads one kept line into the sink; false when it finds the line is not well-formed UTF-8.
// `readable` bytes from the line's start may be read (the line and the rest of the document).
using ScanLine = bool (*)(std::string_view line, std::size_t readable, ProseSink&, pcre2_match_data*);

// Reduces `document` into `storage` and `prose`; false when the document turns out not to be
// well-formed UTF-8 (kept lines are checked by the scan, skipped ones here).
template <ScanLine scan_line>
bool reduce(std::string_view document, ProseStorage& storage, Prose& prose) {
  // Left uninitialised: only the part written is ever read. The quick scan stores whole blocks
  // of sixteen, hence the room past the end.
  storage.text.reset(new char[document.size() + 1 + kBlockRoom]);
  storage.offsets.reset(new std::uint32_t[document.size() + 1 + kBlockRoom]);
  ProseSink sink{storage.text.get(), 0, storage.offsets.get(), 0};
  prose.lines.clear();
  prose.lines.reserve(document.size() / 64 + 1);  // a guess: a line of prose is seldom shorter

  MatchData data(pcre2_match_data_create(1, nullptr), pcre2_match_data_free);
  bool in_drawer = false;
  BlockCloser block_closer;
  std::size_t block_end = 0;  // lines that start before this position lie inside a block
  std::size_t line_number = 0;
  std::size_t pos = 0;
  while (pos < document.size()) {
    const std::size_t line_start = pos;
    const std::size_t feed = document.find('\n', pos);
    std::string_view line = document.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
    pos = feed == std::string_view::npos ? document.size() : feed + 1;
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t number = line_number++;

    if (line_start < block_end) {
      if (!is_valid_utf8(line)) return false;
      continue;
    }
    if (!opens_prose(line, in_drawer)) {
      const std::string_view t = trimmed(line);
      if (!in_drawer) {
        if (const auto kind = block_opened_by(t)) {
          const std::size_t end = block_closer.past_closing_line(document, pos, *kind);
          if (end != std::string_view::npos) block_end = end;
        }
      }
      if (classify_line(t, in_drawer) == LineVerdict::skip) {
        if (!is_valid_utf8(line)) return false;
        continue;
      }
    }
    const std::size_t text_mark = sink.text_size;
    const std::size_t offsets_mark = sink.offsets_size;
    if (!prose.lines.empty()) sink.text[sink.text_size++] = '\n';
    const std::size_t plain_start = sink.text_size;
    const auto readable = static_cast<std::size_t>(document.data() + document.size() - line.data());
    if (!scan_line(line, readable, sink, data.get())) return false;
    const std::string_view plain(sink.text + plain_start, sink.text_size - plain_start);
    if (blank(plain)) {  // nothing left to check on this line
      sink.text_size = text_mark;
      sink.offsets_size = offsets_mark;
      continue;
    }
    ProseLine& kept = prose.lines.emplace_back();
    kept.raw = line;
    kept.plain = plain;
    kept.offsets = std::span<const std::uint32_t>(sink.offsets + offsets_mark, sink.offsets_size - offsets_mark);
    kept.line = number;
  }
  prose.text = std::string_view(sink.text, sink.text_size);
  return true;
}

}  // namespace

Prose build_prose_plain(std::string_view content) {
  auto storage = std::make_shared<ProseStorage>();
  Prose prose;
  // Text from a file is nearly always well-formed: it is checked while it is read, and only
  // when that fails is it read again from a repaired copy.
  if (!reduce<scan_line_quick>(content, *storage, prose)) {
    storage->repaired_document = to_valid_utf8(content);
    reduce<scan_line_quick>(storage->repaired_document, *storage, prose);
  }
  prose.storage = std::move(storage);
  return prose;
}

Prose build_prose_plain_by_patterns(std::string_view content) {
  auto storage = std::make_shared<ProseStorage>();
  std::string_view document = content;
  if (!is_valid_utf8(content)) {
    storage->repaired_document = to_valid_utf8(content);
    document = storage->repaired_document;
  }
  Prose prose;
  reduce<scan_line_by_patterns>(document, *storage, prose);
  prose.storage = std::move(storage);
  return prose;
}

namespace {

// Moves `pos` past the character there, read as `next_char` reads it (an ill-formed byte alone),
// and returns its UTF-16 width. The common two- and three-byte forms need no range checks and
// are read here; the rest is left to `next_char`.
inline std::uint32_t step_char(std::string_view text, std::size_t& pos) {
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return 1;
  }
  const auto continues = [&](std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  if (lead >= 0xC2 && lead <= 0xDF && continues(pos + 1)) {
    pos += 2;
    return 1;
  }
  if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && continues(pos + 1) && continues(pos + 2)) {
    pos += 3;
    return 1;
  }
  return next_char(text, pos) >= 0x10000 ? 2 : 1;
}

// Whether the text holds a character outside the BMP (a lead byte 0xF0 or above), a word at a
// time: a byte's top bit survives the shifts only when its top four bits are all set.
bool has_astral_char(std::string_view text) {
  std::size_t pos = 0;
  for (; pos + 8 <= text.size(); pos += 8) {
    const std::uint64_t w = word_at(text, pos);
    if ((w & (w << 1) & (w << 2) & (w << 3) & kHighBits) != 0) return true;
  }
  for (; pos < text.size(); ++pos) {
    if (static_cast<unsigned char>(text[pos]) >= 0xF0) return true;
  }
  return false;
}

// UTF-16 width of the character at index `index` of `plain` (1 when there is none).
std::uint32_t char_width_at(std::string_view plain, std::size_t index) {
  if (!has_astral_char(plain)) return 1;
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < plain.size(); ++i) {
    if (index - i >= 8 && pos + 8 <= plain.size() && (word_at(plain, pos) & kHighBits) == 0) {  // eight ASCII
      pos += 8;
      i += 7;
      continue;
    }
    const std::uint32_t width = step_char(plain, pos);
    if (i == index) return width;
  }
  return 1;
}

// The same, read from the offsets where they tell: a character followed by another kept one
// column further is one unit wide. This spares reading the prose itself for most issues.
std::uint32_t kept_char_width(std::string_view plain, std::span<const std::uint32_t> offsets, std::size_t index) {
  if (index + 1 < offsets.size() && offsets[index + 1] - offsets[index] == 1) return 1;
  return char_width_at(plain, index);
}

}  // namespace

DocSpan map_plain_span_to_doc(std::string_view raw, std::string_view plain, std::span<const std::uint32_t> offsets,
                              std::size_t start, std::size_t end) {
  const auto clamp32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); };
  DocSpan span;
  if (plain.empty() || offsets.empty()) {
    span.column = clamp32(std::min<std::uint64_t>(start, utf16_length(raw)));
    span.length = end > start ? clamp32(end - start) : 1;
    return span;
  }
  const std::size_t count = offsets.size();
  if (start >= count) {
    // At or past the end of the prose (where a checker points at the line break): right after
    // the last kept character, so markup removed after it is not counted as prose.
    span.column = clamp32(std::uint64_t{offsets[count - 1]} + kept_char_width(plain, offsets, count - 1));
    return span;
  }
  const std::uint64_t column = offsets[start];
  span.column = clamp32(column);
  if (end == 0) return span;
  const std::uint64_t end_column =
      end - 1 < count ? std::uint64_t{offsets[end - 1]} + kept_char_width(plain, offsets, end - 1) : utf16_length(raw);
  span.length = end_column > column ? clamp32(end_column - column) : 1;
  return span;
}

std::string build_context(std::string_view before, std::string_view underlined, std::string_view after) {
  std::string joined;
  joined.reserve(before.size() + underlined.size() + after.size());
  joined.append(before).append(underlined).append(after);
  return std::string(trim_white_space(joined));
}

std::string extract_excerpt(std::string_view raw, std::uint64_t column, std::uint64_t length) {
  // The window [first, last) in UTF-16 units; the walk stops at the line's end, which clamps
  // both edges to it. Whole characters inside are copied as one piece; a character outside the
  // BMP cut by an edge leaves its inside half as U+FFFD.
  const std::uint64_t first = column >= 20 ? column - 20 : 0;
  const std::uint64_t span_end = column > UINT64_MAX - length ? UINT64_MAX : column + length;
  const std::uint64_t last = span_end > UINT64_MAX - 20 ? UINT64_MAX : span_end + 20;
  const auto step = [&](std::size_t& pos) -> std::uint64_t { return step_char(raw, pos); };
  std::string out;
  std::uint64_t unit = 0;
  std::size_t pos = 0;
  // ASCII is passed over up to eight bytes at a time, never beyond the window's edge `limit`.
  const auto ascii_ahead = [&](std::size_t at, std::uint64_t limit) -> std::size_t {
    if (at + 8 > raw.size()) return 0;
    const std::uint64_t wide = word_at(raw, at) & kHighBits;
    const std::size_t ascii = wide == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(wide)) / 8;
    return static_cast<std::size_t>(std::min<std::uint64_t>(ascii, limit - unit));
  };
  while (pos < raw.size() && unit < first) {
    if (const std::size_t ascii = ascii_ahead(pos, first); ascii > 0) {
      pos += ascii;
      unit += ascii;
      continue;
    }
    const std::uint64_t width = step(pos);
    unit += width;
    if (unit > first && unit - 1 < last) append_utf8(out, 0xFFFD);  // second half inside
  }
  const std::size_t start = pos;
  std::size_t end = pos;
  bool cut_at_end = false;
  while (end < raw.size() && unit < last) {
    if (const std::size_t ascii = ascii_ahead(end, last); ascii > 0) {
      end += ascii;
      unit += ascii;
      continue;
    }
    std::size_t next = end;
    const std::uint64_t width = step(next);
    if (unit + width > last) {  // first half inside
      cut_at_end = true;
      break;
    }
    unit += width;
    end = next;
  }
  out.append(raw.substr(start, end - start));
  if (cut_at_end) append_utf8(out, 0xFFFD);
  return out;
}

}  // namespace velmora
