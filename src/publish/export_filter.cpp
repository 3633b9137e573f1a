#include "publish/export_filter.hpp"

#include <algorithm>
#include <optional>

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

}  // namespace

bool is_heading_line(std::string_view line) {
  if (line.empty() || line.front() != '*') return false;
  const std::size_t stars = line.find_first_not_of('*');
  // As pandoc reads Org: a blank must follow the stars. Stars alone ("***", a scene break)
  // are a paragraph and stay in the book.
  return stars != std::string_view::npos && (line[stars] == ' ' || line[stars] == '\t');
}

std::string filter_manuscript_for_export(std::string_view manuscript, std::vector<std::string>* dropped) {
  std::string out;
  out.reserve(manuscript.size());
  bool in_comment = false;
  bool in_export = false;
  bool first = true;
  const auto copy = [&](std::string_view line) {
    if (!first) out += '\n';
    out.append(line);
    first = false;
  };

  std::size_t start = 0;
  std::size_t line_number = 0;
  while (start < manuscript.size()) {
    ++line_number;
    std::size_t end = manuscript.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? manuscript.size() : end + 1;
    if (end == std::string_view::npos) end = manuscript.size();
    std::string_view line = manuscript.substr(start, end - start);
    // Only a carriage return that precedes a line feed belongs to the line end.
    if (end < manuscript.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = next;

    if (starts_with(line, "#+BEGIN_COMMENT")) {
      in_comment = true;
      continue;
    }
    if (starts_with(line, "#+END_COMMENT")) {
      in_comment = false;
      continue;
    }
    if (starts_with(line, "#+BEGIN_EXPORT")) {
      in_export = true;
      continue;
    }
    if (starts_with(line, "#+END_EXPORT")) {
      in_export = false;
      continue;
    }
    if (in_comment || in_export) continue;
    if (reads_another_file(line)) {
      if (dropped) dropped->push_back("ligne " + std::to_string(line_number) + " : " + std::string(trim_white_space(line)));
      continue;
    }

    if (is_heading_line(line)) {
      if (is_marked_as_title(line)) copy(heading_without_tags(line));
      continue;
    }
    copy(line);
  }
  return out;
}

}  // namespace velmora
