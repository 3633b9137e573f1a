#pragma once
// One line of the manuscript's prose as it is handed to pandoc for the EPUB: citations in the
// form the bibliography view teaches ("[@cle-2020]", "[voir @cle-2020, p. 42]", pandoc's
// Markdown form) take the form pandoc's Org reader reads as a citation ("[cite:@cle-2020]");
// left as they are, pandoc copies them as raw text and draws no reference list from them.
// Pictures are read from the copies the compilation checked, and raw HTML goes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// For a picture's source as the text names it (without "file:"), the file pandoc is to read,
// or nothing to leave the picture out.
using PictureSource = std::function<std::optional<std::string>(const std::string& source)>;

// `line` (valid UTF-8) rewritten, text between "=" or "~" (Org's verbatim and code) aside:
// - each bracketed citation: "[" + items + "]", the items separated by ";" and each holding a
//   key ("@" after a blank, the opening bracket or a "-"), becomes "[cite:" + items + "]"; when
//   every key is written "-@" (author left out), "[cite/na:" with the minus signs dropped.
//   Footnotes and citations already in Org's form stay;
// - each link that pandoc shows as a picture ("[[images/x.png]]", "[[file:x.png]]", or a
//   picture as a link's description) reads the file `picture` answers, or goes (a link keeps
//   its target); without `picture`, links stay as they are;
// - export snippets ("@@html:<b>@@"), raw text for the EPUB writer, go.
std::string prose_for_pandoc(std::string_view line, const PictureSource& picture = nullptr);

// Whether pandoc takes a link to `source` for a picture, by its extension.
bool has_picture_extension(std::string_view source);

}  // namespace velmora
