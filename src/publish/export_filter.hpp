#pragma once
// The copy of the manuscript handed to pandoc for an ebook: comment and export blocks
// removed, only the headings the author marked as titles kept, their Org tags stripped.
#include <string>

#include "publish/pandoc_prose.hpp"
#include <string_view>
#include <vector>

namespace velmora {

// Filters the manuscript (valid UTF-8) line by line. Lines end at line feeds; every carriage
// return is left out of the copy, as pandoc leaves them all out before it reads, so that the
// lines judged here are the very lines pandoc reads. The copied lines are joined with line
// feeds, with none after the last.
//
// A book may come from anyone, so the copy never holds a directive through which pandoc
// would read another file of the machine into the EPUB (an included file, a setup file, a
// bibliography or citation style outside the book). Each line dropped for that reason is
// described in `dropped`, when given, for the compilation's log, with the number the editor
// shows for it. A directive written inside a source or example block is part of a listing
// and stays.
//
// Outside listings and fixed-width lines, prose is given as `prose_for_pandoc` gives it (with
// `picture` for the pictures), and raw HTML goes ("#+HTML:" lines, export blocks in any case).
std::string filter_manuscript_for_export(std::string_view manuscript, std::vector<std::string>* dropped = nullptr,
                                        const PictureSource& picture = nullptr);

// Whether the line is an Org heading: one or more stars followed by a blank. A line such as
// "*Gras* au début" is prose that starts with bold text, "***" alone a scene break.
bool is_heading_line(std::string_view line);

}  // namespace velmora
