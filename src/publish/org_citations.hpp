#pragma once
// Citations in the form the bibliography view teaches ("[@cle-2020]", "[voir @cle-2020, p. 42]",
// pandoc's Markdown form), given the form pandoc's Org reader takes as a citation
// ("[cite:@cle-2020]"). Left as they are, pandoc copies them into the EPUB as raw text and
// draws no reference list from them.
#include <string>
#include <string_view>

namespace velmora {

// `line` (one line of Org prose, valid UTF-8) with each bracketed citation rewritten:
// "[" + items + "]", the items separated by ";" and each holding a key ("@" after a blank, the
// opening bracket or a "-"), becomes "[cite:" + items + "]"; when every key is written "-@"
// (author left out), "[cite/na:" with the minus signs dropped. Links ("[[...]]"), footnotes,
// citations already in Org's form and text between "=" or "~" (verbatim and code) stay as
// they are.
std::string with_org_citations(std::string_view line);

}  // namespace velmora
