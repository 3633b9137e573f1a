#pragma once
// Org text reduced to the prose a grammar checker should see, with the way back: every kept
// character remembers the UTF-16 column it came from, so a problem found in the prose lands on
// the right document line and column (the unit in which the page counts columns).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The texts of a kept line are views: `raw` into the content given to `build_prose_plain`
// (which must outlive the `Prose`), `plain` and `offsets` into buffers that the `Prose` owns
// (shared by its copies). A long chapter costs two large buffers rather than three per line.
struct ProseLine {
  std::string_view raw;    // the document line, without its line break, untrimmed
  std::string_view plain;  // what is left of it once markup is removed, untrimmed
  // For each character of `plain`, the UTF-16 column in `raw` where it starts (increasing).
  std::span<const std::uint32_t> offsets;
  std::size_t line = 0;  // 0-based document line, counting every line
};

struct ProseStorage {
  std::string repaired_document;  // only when the content was not valid UTF-8
  std::unique_ptr<char[]> text;
  std::unique_ptr<std::uint32_t[]> offsets;
};

struct Prose {
  std::string_view text;  // the `plain` of every kept line, joined by "\n"
  std::vector<ProseLine> lines;
  std::shared_ptr<const ProseStorage> storage;
};

Prose build_prose_plain(std::string_view content);

// The same reduction with every piece of markup left to the regular expressions to recognise:
// slower, kept as the reference the quick scan of `build_prose_plain` must agree with.
Prose build_prose_plain_by_patterns(std::string_view content);

struct DocSpan {
  std::uint32_t column = 0;
  std::uint32_t length = 1;
};

// Maps characters [start, end) of `plain` to a UTF-16 column and length (at least 1) in `raw`.
// Out-of-range spans are clamped, never wrapped around.
DocSpan map_plain_span_to_doc(std::string_view raw, std::string_view plain, std::span<const std::uint32_t> offsets,
                              std::size_t start, std::size_t end);

// The three texts joined and trimmed.
std::string build_context(std::string_view before, std::string_view underlined, std::string_view after);

// Up to 20 UTF-16 units either side of the span; a surrogate half cut off becomes U+FFFD.
std::string extract_excerpt(std::string_view raw, std::uint64_t column, std::uint64_t length);

}  // namespace velmora
