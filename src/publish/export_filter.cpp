#include "publish/export_filter.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "publish/pandoc_prose.hpp"
#include "publish/text_tools.hpp"
#include "publish/unicode_pattern.hpp"

namespace velmora {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lowered;
}

// Titles are marked with the tag title or titre, in any case; ": title:" with a stray blank
// counts too, as authors type it that way.
bool is_marked_as_title(std::string_view heading) {
  std::string lowered = lower_ascii(heading);
  replace_all(lowered, ": title:", ":title:");
  replace_all(lowered, ": titre:", ":titre:");
  return lowered.find(":title:") != std::string::npos || lowered.find(":titre:") != std::string::npos;
}

// The heading without its trailing run of Org tags and the blanks around it.
std::string heading_without_tags(std::string_view heading) {
  static const UnicodePattern trailing_tags(R"((\s+:([^:\s]+:)+)+\s*$)");
  std::string_view kept = heading;
  if (auto match = trailing_tags.find(heading)) kept = heading.substr(0, match->first);
  return std::string(trim_white_space_end(kept));
}

struct KeywordLine {
  std::string key;  // lower-cased
  std::string_view value;
};

// An Org keyword line, "#+KEY: value", in any case and indented or not, as pandoc reads it.
std::optional<KeywordLine> keyword_line(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos || line.substr(start, 2) != "#+") return std::nullopt;
  const std::size_t colon = line.find(':', start + 2);
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view key = line.substr(start + 2, colon - start - 2);
  if (key.empty() || key.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
  return KeywordLine{lower_ascii(key), line.substr(colon + 1)};
}

// Whether a word of a directive's value could lead pandoc out of the book folder: an
// absolute or home path, a parent folder, or an address with a scheme (file:, http:).
bool leaves_the_book(std::string_view value) {
  std::size_t at = 0;
  while (at < value.size()) {
    const std::size_t start = value.find_first_not_of(" \t\"'", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(value.find_first_of(" \t\"'", start), value.size());
    const std::string_view word = value.substr(start, end - start);
    if (word.front() == '/' || word.front() == '~' || word.find("..") != std::string_view::npos ||
        word.find(':') != std::string_view::npos) {
      return true;
    }
    at = end;
  }
  return false;
}

// Directives through which pandoc reads a file named in the text. Included and setup files
// are never the book's prose as the author sees it in the application, so they go whatever
// they name; citation files stay while they lie inside the book.
bool reads_another_file(std::string_view line) {
  const auto keyword = keyword_line(line);
  if (!keyword) return false;
  if (keyword->key == "include" || keyword->key == "setupfile") return true;
  if (keyword->key == "bibliography" || keyword->key == "csl" || keyword->key == "cite_export") {
    return leaves_the_book(keyword->value);
  }
  return false;
}

// A line of the manuscript as pandoc reads it, and where the author finds it.
struct ManuscriptLine {
  std::string text;         // without any carriage return: pandoc drops them all before it reads
  std::size_t number = 0;   // 1-based, as the editor counts: "\r\n", a lone "\r" and "\n" each end a line
};

// The manuscript's lines, split at line feeds as pandoc splits them.
class ManuscriptLines {
 public:
  explicit ManuscriptLines(std::string_view manuscript) : manuscript_(manuscript) {}

  std::optional<ManuscriptLine> next() {
    if (start_ >= manuscript_.size()) return std::nullopt;
    std::size_t end = manuscript_.find('\n', start_);
    const bool ends_with_feed = end != std::string_view::npos;
    if (!ends_with_feed) end = manuscript_.size();
    const std::string_view raw = manuscript_.substr(start_, end - start_);
    // Each carriage return in the line ends a line of the editor's, but for the one that
    // goes with the line feed. The line is named where its text begins to show.
    const std::size_t shown = std::min(raw.find_first_not_of(" \t\r"), raw.size());
    ManuscriptLine line{without_carriage_returns(raw), number_ + count_of(raw.substr(0, shown), '\r')};
    std::size_t breaks = count_of(raw, '\r');
    if (ends_with_feed && breaks > 0 && raw.back() == '\r') --breaks;
    number_ += breaks + 1;
    start_ = ends_with_feed ? end + 1 : end;
    return line;
  }

  // Whether a line after the current one, trimmed and in lower case, is `marker`.
  bool ahead_holds_marker(std::string_view marker) const {
    ManuscriptLines ahead = *this;
    while (auto line = ahead.next()) {
      if (lower_ascii(trim_white_space(line->text)) == marker) return true;
    }
    return false;
  }

 private:
  static std::size_t count_of(std::string_view text, char c) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
  }

  static std::string without_carriage_returns(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
      if (c != '\r') kept += c;
    }
    return kept;
  }

  std::string_view manuscript_;
  std::size_t start_ = 0;
  std::size_t number_ = 1;
};

// The marker that closes the block of one of `kinds` that this line opens ("#+begin_src
// python", in any case, indented or not), or nothing.
std::optional<std::string> block_end_marker(std::string_view line, std::initializer_list<std::string_view> kinds) {
  const std::string_view start = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
  if (start.substr(0, 2) != "#+") return std::nullopt;
  const std::string lowered = lower_ascii(start);
  for (const std::string_view kind : kinds) {
    const std::string begin = "#+begin_" + std::string(kind);
    if (starts_with(lowered, begin) && (lowered.size() == begin.size() || lowered[begin.size()] == ' ' || lowered[begin.size()] == '\t')) {
      return "#+end_" + std::string(kind);
    }
  }
  return std::nullopt;
}

// Pandoc reads what a source or example block holds as it is: a directive or a citation written
// there is an example in a listing.
std::optional<std::string> listing_end_marker(std::string_view line) { return block_end_marker(line, {"src", "example"}); }

// What an export block (or an older "#+begin_html" one) holds is written into the EPUB as it
// is, and the EPUB writer embeds any file that an src attribute there names.
std::optional<std::string> raw_block_end_marker(std::string_view line) { return block_end_marker(line, {"export", "html"}); }

// An "#+HTML:" line, raw HTML for the EPUB like a raw block.
bool is_raw_html_line(std::string_view line) {
  const auto keyword = keyword_line(line);
  return keyword && keyword->key == "html";
}

// A line of Org's fixed-width text (": " and what follows, or ":" alone), which pandoc shows as
// it is written.
bool is_fixed_width(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \t");
  return start != std::string_view::npos && line[start] == ':' && (start + 1 == line.size() || line[start + 1] == ' ');
}

}  // namespace

bool is_heading_line(std::string_view line) {
  if (line.empty() || line.front() != '*') return false;
  const std::size_t stars = line.find_first_not_of('*');
  // As pandoc reads Org: a blank must follow the stars. Stars alone ("***", a scene break)
  // are a paragraph and stay in the book.
  return stars != std::string_view::npos && (line[stars] == ' ' || line[stars] == '\t');
}

std::string filter_manuscript_for_export(std::string_view manuscript, std::vector<std::string>* dropped,
                                        const PictureSource& picture) {
  std::string out;
  out.reserve(manuscript.size());
  bool in_comment = false;
  bool in_export = false;
  std::optional<std::string> literal_end;  // the marker that closes the listing the line is in
  std::optional<std::string> raw_end;      // the marker that closes the raw block the line is in
  bool first = true;
  const auto copy = [&](std::string_view line) {
    if (!first) out += '\n';
    out.append(line);
    first = false;
  };

  for (ManuscriptLines lines(manuscript); auto line = lines.next();) {
    const std::string_view text = line->text;
    if (starts_with(text, "#+BEGIN_COMMENT")) {
      in_comment = true;
      continue;
    }
    if (starts_with(text, "#+END_COMMENT")) {
      in_comment = false;
      continue;
    }
    if (starts_with(text, "#+BEGIN_EXPORT")) {
      in_export = true;
      continue;
    }
    if (starts_with(text, "#+END_EXPORT")) {
      in_export = false;
      continue;
    }
    if (in_comment || in_export) continue;
    if (raw_end) {
      if (lower_ascii(trim_white_space(text)) == *raw_end) raw_end.reset();
      continue;
    }

    if (literal_end) {
      if (lower_ascii(trim_white_space(text)) == *literal_end) literal_end.reset();
    } else if (auto end = listing_end_marker(text); end && lines.ahead_holds_marker(*end)) {
      literal_end = std::move(end);
    } else if (auto end = raw_block_end_marker(text); end && lines.ahead_holds_marker(*end)) {
      raw_end = std::move(end);
      continue;
    } else if (is_raw_html_line(text)) {
      continue;
    } else if (reads_another_file(text)) {
      if (dropped) dropped->push_back("ligne " + std::to_string(line->number) + " : " + std::string(trim_white_space(text)));
      continue;
    }

    if (is_heading_line(text)) {
      if (is_marked_as_title(text)) copy(literal_end ? heading_without_tags(text) : prose_for_pandoc(heading_without_tags(text), picture));
      continue;
    }
    copy(literal_end || is_fixed_width(text) ? text : prose_for_pandoc(text, picture));
  }
  return out;
}

}  // namespace velmora
