#pragma once
// The copy of the manuscript handed to pandoc for an ebook: comment and export blocks
// removed, only the headings the author marked as titles kept, their Org tags stripped.
#include <string>
#include <string_view>

namespace velmora {

// Filters the manuscript (valid UTF-8) line by line. Lines end at line feeds (a carriage
// return before one goes with it); the copied lines are joined with line feeds, with none
// after the last.
std::string filter_manuscript_for_export(std::string_view manuscript);

// Whether the line is an Org heading: one or more stars followed by a blank. A line such as
// "*Gras* au début" is prose that starts with bold text, "***" alone a scene break.
bool is_heading_line(std::string_view line);

}  // namespace velmora
