#include "publish/pandoc_prose.hpp"

#include <optional>
#include <vector>

namespace velmora {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_in(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// A key starts with a letter, a digit or "_"; any character beyond ASCII counts as a letter.
bool starts_a_key(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         c == '_';
}

// Where Org's verbatim ("=...=") or code ("~...~") text that opens at `at` ends (its closing
// marker), by Org's rules for the characters around the markers; nothing when none opens there.
std::optional<std::size_t> verbatim_end(std::string_view line, std::size_t at) {
  const char marker = line[at];
  if (marker != '=' && marker != '~') return std::nullopt;
  if (at > 0 && !is_blank(line[at - 1]) && !is_in(line[at - 1], "-({'\"")) return std::nullopt;
  if (at + 1 >= line.size() || is_blank(line[at + 1])) return std::nullopt;
  for (std::size_t end = line.find(marker, at + 2); end != std::string_view::npos; end = line.find(marker, end + 1)) {
    if (is_blank(line[end - 1])) continue;
    if (end + 1 == line.size() || is_blank(line[end + 1]) || is_in(line[end + 1], "-.,:!?;'\")}[\\")) return end;
  }
  return std::nullopt;
}

struct KeyMark {
  std::size_t at;   // the "@"
  bool suppressed;  // written "-@": the author's name left out
};

// The keys of one item of a bracketed citation.
std::vector<KeyMark> key_marks(std::string_view item, std::size_t offset) {
  std::vector<KeyMark> marks;
  for (std::size_t at = item.find('@'); at != std::string_view::npos; at = item.find('@', at + 1)) {
    if (at + 1 >= item.size() || !starts_a_key(item[at + 1])) continue;
    if (at == 0 || is_blank(item[at - 1])) {
      marks.push_back({offset + at, false});
    } else if (item[at - 1] == '-' && (at == 1 || is_blank(item[at - 2]))) {
      marks.push_back({offset + at, true});
    }
  }
  return marks;
}

// The text between a citation's brackets in Org's form ("cite:..." or "cite/na:..."), or
// nothing when `inside` is no citation: every item between semicolons must hold a key.
std::optional<std::string> as_org_citation(std::string_view inside) {
  if (inside.substr(0, 5) == "cite:" || inside.substr(0, 5) == "cite/" || inside.substr(0, 3) == "fn:") return std::nullopt;
  std::vector<KeyMark> marks;
  for (std::size_t start = 0; start <= inside.size();) {
    std::size_t end = inside.find(';', start);
    if (end == std::string_view::npos) end = inside.size();
    const auto found = key_marks(inside.substr(start, end - start), start);
    if (found.empty()) return std::nullopt;
    marks.insert(marks.end(), found.begin(), found.end());
    start = end + 1;
  }
  bool all_suppressed = true;
  for (const KeyMark& mark : marks) all_suppressed = all_suppressed && mark.suppressed;
  // Org's form has no minus sign: the style leaves the author out, for all the keys at once.
  std::string items;
  std::size_t copied = 0;
  for (const KeyMark& mark : marks) {
    if (!mark.suppressed) continue;
    items.append(inside.substr(copied, mark.at - 1 - copied));
    copied = mark.at;
  }
  items.append(inside.substr(copied));
  return (all_suppressed ? "cite/na:" : "cite:") + items;
}

std::string_view without_file_scheme(std::string_view source) { return source.substr(0, 5) == "file:" ? source.substr(5) : source; }

// A link ("[[target]]" or "[[target][description]]", `inside` what the outer brackets hold)
// with its picture read from the checked copy, or left out.
std::string link_for_pandoc(std::string_view inside, const PictureSource& picture) {
  const std::size_t split = inside.find("][");
  const std::string_view target = inside.substr(0, split);
  const std::string_view shown = split == std::string_view::npos ? std::string_view() : without_file_scheme(inside.substr(split + 2));
  if (split == std::string_view::npos && has_picture_extension(without_file_scheme(target))) {
    const auto copy = picture(std::string(without_file_scheme(target)));
    return copy ? "[[file:" + *copy + "]]" : std::string();
  }
  if (split != std::string_view::npos && has_picture_extension(shown)) {
    const auto copy = picture(std::string(shown));
    return copy ? "[[" + std::string(target) + "][file:" + *copy + "]]" : "[[" + std::string(target) + "]]";
  }
  return "[[" + std::string(inside) + "]]";
}

// Where the export snippet ("@@backend:text@@") that opens at `at` ends, past its closing "@@".
std::optional<std::size_t> export_snippet_end(std::string_view line, std::size_t at) {
  if (line.substr(at, 2) != "@@") return std::nullopt;
  std::size_t name_end = at + 2;
  while (name_end < line.size() && (starts_a_key(line[name_end]) || line[name_end] == '-')) ++name_end;
  if (name_end == at + 2 || name_end >= line.size() || line[name_end] != ':') return std::nullopt;
  const std::size_t close = line.find("@@", name_end + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return close + 2;
}

}  // namespace

bool has_picture_extension(std::string_view source) {
  const std::size_t dot = source.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(source.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const std::string_view known : {"png", "jpg", "jpeg", "gif", "webp", "svg", "bmp"}) {
    if (extension == known) return true;
  }
  return false;
}

std::string prose_for_pandoc(std::string_view line, const PictureSource& picture) {
  if (line.find_first_of("@[") == std::string_view::npos) return std::string(line);
  std::string out;
  out.reserve(line.size() + 16);
  for (std::size_t at = 0; at < line.size();) {
    if (auto end = verbatim_end(line, at)) {
      out.append(line.substr(at, *end + 1 - at));
      at = *end + 1;
      continue;
    }
    if (auto end = export_snippet_end(line, at)) {
      at = *end;
      continue;
    }
    if (line[at] != '[') {
      out += line[at++];
      continue;
    }
    if (line.substr(at, 2) == "[[") {
      const std::size_t end = line.find("]]", at + 2);
      if (end == std::string_view::npos) {
        out.append("[[");
        at += 2;
        continue;
      }
      const std::string_view inside = line.substr(at + 2, end - at - 2);
      out += picture ? link_for_pandoc(inside, picture) : "[[" + std::string(inside) + "]]";
      at = end + 2;
      continue;
    }
    const std::size_t close = line.find(']', at + 1);
    const std::size_t reopen = line.find('[', at + 1);
    if (close != std::string_view::npos && (reopen == std::string_view::npos || reopen > close)) {
      if (auto citation = as_org_citation(line.substr(at + 1, close - at - 1))) {
        out += '[';
        out += *citation;
        out += ']';
        at = close + 1;
        continue;
      }
    }
    out += line[at++];
  }
  return out;
}

}  // namespace velmora
