/*
 * Tests build_prose_plain, which turns an Org-style document into Prose. Prose is the kept lines'
 * text joined by "\n", plus, for each kept line, its document line index, the raw line, the plain
 * prose and one UTF-16 column per plain character. The file also checks how map_plain_span_to_doc
 * maps prose spans back to document columns, and how extract_excerpt and build_context cut and
 * join text. The quick scan behind build_prose_plain is compared with
 * build_prose_plain_by_patterns on listed texts, on every ASCII byte and on random documents.
 * extract_excerpt is compared with a character-by-character definition written here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lang/org_prose.hpp"
#include "lang/unicode_text.hpp"
#include "util/utf8.hpp"

namespace velmora {
namespace {

// One table row: input document, expected joined prose, and expected document line per kept line.
struct ProseCase {
  const char* name;
  std::string content;
  std::string prose;
  std::vector<std::size_t> lines;  // document line of every kept line
};

TEST(Prose, KeepsOnlyProseAndCountsEveryDocumentLine) {
  // Among these rows, a clock time loses ":30:" as if it were a tag. An unclosed "[fn:" runs to
  // the first "]" on the line. A bare path is removed only after a blank or "(". A lone "\r"
  // becomes a blank. An unclosed block or drawer differs: a block then keeps the text after it,
  // while a drawer hides everything that follows.
  const std::vector<ProseCase> cases = {
      {"empty text", "", "", {}},
      {"headings keywords drawers only", "* Titre\n#+TITLE: Livre\n:PROPERTIES:\n:ID: 12\n:END:\n# note\n", "", {}},
      {"indented drawer with blank lines",
       "  :PROPERTIES:\n:A: b\n\nTexte caché\n  :END:  \nVisible", "Visible", {5}},
      {"drawer never closed", "Avant\n:PROPERTIES:\nTexte\n\nencore", "Avant", {0}},
      {"drawer opener with more text opens nothing", ":PROPERTIES: x\nTexte", "Texte", {1}},
      {"bold paragraph is skipped like a heading", "*gras* début\nSuite", "Suite", {1}},
      {"link with description", "Voir [[fichier.org][le fichier]] ici", "Voir le fichier ici", {0}},
      {"link alone on a line", "[[fichier.org]]\nTexte", "Texte", {1}},
      {"tag", "Texte :important: suite", "Texte  suite", {0}},
      {"clock time looks like a tag", "à 12:30:45", "à 1245", {0}},
      {"tag with brace group", "a :b:{x y}: c", "a  c", {0}},
      {"brace group without its closing colon", "a :t:{x} b", "a {x} b", {0}},
      {"footnote running to the first bracket", "[fn:1 et [fn:2] fin", " fin", {0}},
      {"footnote never closed", "x [fn:1 sans fin", "x [fn:1 sans fin", {0}},
      {"bare path after a blank", "voir /usr/share/x, puis", "voir , puis", {0}},
      {"slash inside a word stays", "et/ou", "et/ou", {0}},
      {"path in parentheses", "(file:/tmp/x)", "()", {0}},
      {"url", "lire https://exemple.org/p?q=1 ici", "lire  ici", {0}},
      {"footnote", "Note[fn:1] et [f:1]", "Note et [f:1]", {0}},
      {"short task item", "- TODO x\n- TODO acheter du pain", "- TODO acheter du pain", {1}},
      {"property items", "- Nom : Jean\n- Âge: 40\n- Un mot : suite", "- Un mot : suite", {2}},
      {"heading before a blank line", "* Titre\n\nTexte", "Texte", {2}},
      {"windows line ends", "Un\r\nDeux\r\n", "Un\nDeux", {0, 1}},
      {"final line feed adds no line", "Un\n\nDeux\n", "Un\nDeux", {0, 2}},
      // Left as a carriage return the checker would cut the paragraph in two and number
      // every later paragraph one too high.
      {"lone carriage return reads as a blank", "Un\rdeux\nTrois", "Un deux\nTrois", {0, 1}},
      {"line of markup and blanks only is dropped", "  [[x.org]] :tag:  \nTexte", "Texte", {1}},
      // Listings are code, not French: their lines are left out, the prose around them kept.
      {"source block", "Avant\n#+begin_src sh\ndeb url distribution\n#+end_src\nAprès", "Avant\nAprès", {0, 4}},
      {"example block in upper case, indented, with a blank line",
       "Avant\n  #+BEGIN_EXAMPLE\ncode un\n\ncode deux\n  #+END_EXAMPLE  \nAprès", "Avant\nAprès", {0, 6}},
      {"windows line ends around a block", "Un\r\n#+begin_src\r\ncode\r\n#+end_src\r\nDeux", "Un\nDeux", {0, 4}},
      {"block closed only by its own kind", "#+begin_src\nx\n#+end_example\ny\n#+end_src\nFin", "Fin", {5}},
      {"two blocks in a row", "#+begin_src\na\n#+end_src\nEntre\n#+begin_example\nb\n#+end_example\nFin",
       "Entre\nFin", {3, 7}},
      {"block never closed leaves the text after it", "#+begin_src\nTexte\nSuite", "Texte\nSuite", {1, 2}},
      {"a longer keyword opens no block", "#+begin_srcx\nTexte\n#+end_src\nFin", "Texte\nFin", {1, 3}},
      {"drawer keywords inside a block open no drawer", "#+begin_example\n:PROPERTIES:\n#+end_example\nTexte",
       "Texte", {3}},
      {"quote blocks hold prose", "#+begin_quote\nUne citation\n#+end_quote", "Une citation", {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Prose prose = build_prose_plain(c.content);
    EXPECT_EQ(prose.text, c.prose);
    std::vector<std::size_t> lines;
    for (const ProseLine& line : prose.lines) {
      lines.push_back(line.line);
      // Every kept line must hold one offset per plain character, whatever was removed.
      ASSERT_EQ(line.offsets.size(), char_count(line.plain));
      // Strictly increasing offsets hold because removed markup only skips columns and never
      // reorders them.
      for (std::size_t i = 1; i < line.offsets.size(); ++i) EXPECT_LT(line.offsets[i - 1], line.offsets[i]);
    }
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(Prose, OffsetsAreUtf16ColumnsOfTheUntrimmedLine) {
  // Trace: two blanks sit at 0 and 1 and the emoji at 2, using units 2 and 3. The blank is at 4
  // and "mot" at 5 to 7. The nine characters "[[a.org][" fill 9 to 17, so "lien" lands at 18 to
  // 21.
  const Prose prose = build_prose_plain("  😀 mot [[a.org][lien]]\r\nfin\r");
  ASSERT_EQ(prose.lines.size(), 2u);
  const ProseLine& first = prose.lines[0];
  EXPECT_EQ(first.raw, "  😀 mot [[a.org][lien]]");  // no "\r", untrimmed
  EXPECT_EQ(first.plain, "  😀 mot lien");
  EXPECT_EQ(std::vector<std::uint32_t>(first.offsets.begin(), first.offsets.end()),
            (std::vector<std::uint32_t>{0, 1, 2, 4, 5, 6, 7, 8, 18, 19, 20, 21}));
  // A last line without a line feed keeps its "\r", which reads as a blank.
  EXPECT_EQ(prose.lines[1].raw, "fin\r");
  EXPECT_EQ(prose.lines[1].plain, "fin ");
  EXPECT_EQ(prose.text, "  😀 mot lien\nfin ");
}

// Neither flood of 50 000 markers ever closes. Quadratic rescanning would make this test far too
// slow, so its running time checks that the scan stays linear.
TEST(Prose, MarkerFloodsOnOneLineStayLinear) {
  // Each of these would make a naive scan search the rest of the line at every marker.
  std::string footnotes, braces = "x ";
  for (int i = 0; i < 50'000; ++i) footnotes += "[fn:";
  for (int i = 0; i < 50'000; ++i) braces += ":a:{";
  braces += "}";
  const Prose prose = build_prose_plain(footnotes + "\n" + braces + "\n");
  ASSERT_EQ(prose.lines.size(), 2u);
  EXPECT_EQ(prose.lines[0].plain, footnotes);
  // Each ":a:" counts as a tag because no "}:" closes the brace group. Only the "{" characters and
  // the final "}" survive.
  EXPECT_EQ(prose.lines[1].plain, "x " + std::string(50'000, '{') + "}");  // every ":a:" removed
}

TEST(Prose, InvalidUtf8IsRepairedNotPassedOn) {
  // "\xC3" opens a two-byte sequence that the blank does not continue.
  const Prose prose = build_prose_plain("caf\xC3 ok");
  EXPECT_TRUE(is_valid_utf8(prose.text));
  EXPECT_EQ(prose.lines.at(0).offsets.size(), char_count(prose.lines[0].plain));
}

// start and end are character indices into the plain prose. column and length are the expected
// UTF-16 units in the raw line.
struct SpanCase {
  const char* name;
  std::string raw;
  std::size_t start, end;
  std::uint32_t column, length;
};

TEST(Prose, SpansMapBackToTheDocumentAndNeverWrapAround) {
  // In "Voir [[f.org][le fichier]] ici", "le" ends at column 16, so "Voir le" covers the hidden
  // target. "ici" sits at 27. An empty or reversed span gets length 1 at start. In the
  // link-and-footnote line, the last kept character is the blank at column 24, so the prose end
  // maps to 25.
  const std::vector<SpanCase> cases = {
      {"span over removed link target", "Voir [[f.org][le fichier]] ici", 0, 7, 0, 16},
      {"word after removed markup", "Voir [[f.org][le fichier]] ici", 16, 19, 27, 3},
      {"empty span has length 1", "Voir ici", 2, 2, 2, 1},
      {"end 0", "Voir ici", 0, 0, 0, 1},
      {"end before start", "Voir ici", 5, 3, 5, 1},
      {"end past the prose reaches the line end", "abc [[x.org]]", 0, 10, 0, 13},
      // At the end of the prose (where a checker points at the line break) the issue sits
      // right after the last kept character, not at a column counted in prose characters.
      {"start at the prose end after removed markup", "[[a.org][Voir]] la suite [fn:12]", 14, 16, 25, 1},
      {"start far beyond the prose", "[[a.org][Voir]] la suite [fn:12]", SIZE_MAX, SIZE_MAX, 25, 1},
      {"character outside the BMP", "😀 mot", 2, 5, 3, 3},
      {"span ending on an emoji", "a 😀", 2, 3, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Prose prose = build_prose_plain(c.raw);
    ASSERT_EQ(prose.lines.size(), 1u);
    const ProseLine& line = prose.lines[0];
    const DocSpan span = map_plain_span_to_doc(line.raw, line.plain, line.offsets, c.start, c.end);
    EXPECT_EQ(span.column, c.column);
    EXPECT_EQ(span.length, c.length);
  }
  // Without kept characters the prose index stands for a column, clamped to the line.
  const DocSpan bare = map_plain_span_to_doc("abc", "", {}, 5, 2);
  EXPECT_EQ(bare.column, 3u);
  EXPECT_EQ(bare.length, 1u);
  // With no kept characters, the span 1 to 4 reads as columns and gives length 3.
  EXPECT_EQ(map_plain_span_to_doc("abcdef", "", {}, 1, 4).length, 3u);
}

TEST(Prose, ExcerptsAndContexts) {
  const std::string line = "0123456789012345678901234567890123456789012345678901234567890";  // 61 units
  // The window is 20 units either side, clamped to the line. Column 5 with length 2 keeps units 0
  // to 26, and column 30 with length 3 keeps units 10 to 52.
  EXPECT_EQ(extract_excerpt(line, 5, 2), line.substr(0, 27));
  EXPECT_EQ(extract_excerpt(line, 30, 3), line.substr(10, 43));
  EXPECT_EQ(extract_excerpt(line, 55, 10), line.substr(35));
  EXPECT_EQ(extract_excerpt(line, 500, 1), "");
  // Huge column and length must neither wrap nor throw. A window starting past the line yields an
  // empty excerpt.
  EXPECT_EQ(extract_excerpt(line, UINT64_MAX, UINT64_MAX), "");
  // A window edge through an emoji leaves a replacement character, not half a pair.
  const std::string emoji = "😀" + std::string(19, 'a') + "X";  // X at unit 21
  EXPECT_EQ(extract_excerpt(emoji, 21, 1), "\xEF\xBF\xBD" + std::string(19, 'a') + "X");
  const std::string emoji_after = "X" + std::string(19, 'a') + "😀b";  // emoji at units 20 and 21
  // The window for column 0 ends before unit 21, so only the emoji's first half would fit. For
  // column 1 it reaches unit 21 and the whole emoji is kept.
  EXPECT_EQ(extract_excerpt(emoji_after, 0, 1), emoji_after.substr(0, 20) + "\xEF\xBF\xBD");
  EXPECT_EQ(extract_excerpt(emoji_after, 1, 1), "X" + std::string(19, 'a') + "😀");
  // The three parts are joined, then white space around the result, including the "\n", is
  // trimmed.
  EXPECT_EQ(build_context("  Les chevals ", "sont", " beau.\n"), "Les chevals sont beau.");
  EXPECT_EQ(build_context("", "", " \n"), "");
}

// The quick scan must read every text exactly as the patterns alone do.
void expect_same_prose(const std::string& content) {
  const Prose quick = build_prose_plain(content);
  const Prose reference = build_prose_plain_by_patterns(content);
  ASSERT_EQ(quick.text, reference.text);
  ASSERT_EQ(quick.lines.size(), reference.lines.size());
  for (std::size_t i = 0; i < quick.lines.size(); ++i) {
    const ProseLine& a = quick.lines[i];
    const ProseLine& b = reference.lines[i];
    ASSERT_EQ(a.line, b.line);
    ASSERT_EQ(a.raw, b.raw);
    ASSERT_EQ(a.plain, b.plain);
    ASSERT_EQ(std::vector<std::uint32_t>(a.offsets.begin(), a.offsets.end()),
              std::vector<std::uint32_t>(b.offsets.begin(), b.offsets.end()));
  }
}

TEST(Prose, QuickScanReadsAsThePatterns) {
  const std::string run = "abcdefghijklmnopqrstuvwxyz";  // longer than a block of sixteen
  // The rows cover markers at their edges, bare or unclosed markers, non-ASCII letters inside
  // tags, paths and links, and text both shorter and longer than a block. They also cover
  // multibyte characters split across a block edge, and non-ASCII spaces such as U+00A0 and U+2003
  // after a path.
  const std::vector<std::string> texts = {
      "https://a.b/c d", "http://x", "http:/x", "https:", "xhttp://a", "(https://a)", "[http://a]", "a http://é/b c",
      " file:/tmp/x", "file:x", "file://", "(file:/é)", "/", " /a", "et/ou", "/é/ü", "/a\xC2\xA0" "b", "/a\xE2\x80\x83" "b",
      ":a:", ":a", "::", ":é:", ":aé:", ":a_1:", ":a:{x}:", ":a:{x} b}:", ":a:{x", ":a:{é}:", "12:30:45",
      "[fn:", "[fn:]", "[fn:x]", "[fn:é]", "[fn:a [fn:b]", "[[", "[[a]", "[[a][b]]", "[[a]]", "[[a[b]", "[[é][ü]]",
      "]]", "]", "a\rb", "\r", "a\tb\vc\fd",
      run + "é" + run, run.substr(0, 15) + "é", run.substr(0, 14) + "😀" + run, run.substr(0, 15) + "😀:" + run,
      run + ":tag:" + run + "[[x]]" + run, std::string(40, 'a') + "\xE2\x82\xAC" + std::string(40, ':'),
      // Not well-formed: repaired the same way wherever the bad byte sits.
      "caf\xC3", "a\xFF" "b", "\x80", ":a\xFF:", "[[\xFF]]", "/a\xC3", "http://\xE0\x80\x80", "\xED\xA0\x80",
      "\xF4\x90\x80\x80", run + "\xC3" + run, "* Titre \xFF", ":PROPERTIES:\n\xFF\n:END:\nTexte",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    expect_same_prose(text);
    expect_same_prose("x " + text + " suite\r\n" + text);  // a line starting with ":" is skipped
  }
}

TEST(Prose, QuickScanAgreesWithThePatternsOnEveryAsciiByte) {
  // Which bytes make words of tags and which end paths is the engine's to say.
  for (int b = 0; b < 128; ++b) {
    const std::string c(1, static_cast<char>(b));
    SCOPED_TRACE(b);
    // Each byte is tried inside a tag name, as a tag's closing position, inside a path and a URL,
    // at both ends of a long path run, and inside a link and a footnote.
    for (const std::string& text : {"x :a" + c + "b:", "x :a" + c + ":", "x /a" + c + "b", "x http://a" + c + "b",
                                    "x /" + c + std::string(20, 'a') + c + "b", "[[a" + c + "]] [fn:" + c + "]"}) {
      expect_same_prose(text);
    }
  }
}

TEST(Prose, QuickScanReadsGeneratedTextsAsThePatterns) {
  // Documents assembled at random from pieces of markup, text, white space and bad bytes.
  const std::vector<std::string> pieces = {
      "a", "mot", "abcdefghijklmnopq", " ", "  ", "\t", "\r", "\n", "\n", "\r\n", ",", ";", "(", ")", "_", "1",
      ":", "::", "[", "]", "[[", "]]", "{", "}", "/", "//", "http", "https", "://", "file", ":/", "fn:", "[fn:",
      "é", "«\xC2\xA0", "😀", "\xE2\x80\x83", "ü", "* ", "- ", "# ", ":PROPERTIES:", ":END:", "TODO", "Nom : x",
      "\xC3", "\xFF", "\x80", "\xED\xA0\x80", "\xF0\x9F", "\xE2\x82",
  };
  // The fixed seed makes every round, and any failing document, reproducible.
  std::mt19937 random(20261212);
  for (int round = 0; round < 4000; ++round) {
    std::string content;
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) content += pieces[random() % pieces.size()];
    SCOPED_TRACE(content);
    expect_same_prose(content);
    // A fatal assertion inside expect_same_prose only leaves that helper. This check stops the
    // loop at the first failing document instead of reporting thousands of rounds.
    if (HasFatalFailure()) return;
  }
}

// The excerpt as defined, character by character: whole characters inside the window of 20
// units either side, and U+FFFD for the half of a pair that an edge cuts off.
std::string excerpt_by_characters(std::string_view raw, std::uint64_t column, std::uint64_t length) {
  // The window start is clamped at zero so that subtracting 20 cannot wrap the unsigned column.
  const std::uint64_t first = column >= 20 ? column - 20 : 0;
  const std::uint64_t last = column + length + 20;
  std::string out;
  std::uint64_t unit = 0;
  for (std::size_t pos = 0; pos < raw.size() && unit < last;) {
    const std::size_t start = pos;
    // Code points above U+FFFF take two UTF-16 units, a surrogate pair. Everything else takes one.
    const std::uint64_t width = next_char(raw, pos) >= 0x10000 ? 2 : 1;
    const bool first_half_in = unit >= first && unit < last;
    const bool second_half_in = width == 2 && unit + 1 >= first && unit + 1 < last;
    // A one-unit character is kept when its unit is inside the window. A pair is kept only when
    // both of its units are inside.
    if (width == 1 ? first_half_in : first_half_in && second_half_in) {
      out.append(raw.substr(start, pos - start));
    } else if (first_half_in || second_half_in) {
      out += "\xEF\xBF\xBD";
      if (first_half_in) break;  // cut at the end
    }
    unit += width;
  }
  return out;
}

TEST(Prose, ExcerptsAgreeWithTheirDefinitionOnMixedText) {
  const std::vector<std::string> pieces = {"a", "bcdefgh", " ", "é", "ü", "«", "€", "😀", "\xC3", "\xFF", "\xC0\x80"};
  std::mt19937 random(1212);
  for (int round = 0; round < 3000; ++round) {
    std::string raw;
    const int count = static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) raw += pieces[random() % pieces.size()];
    // Columns run up to 29 past the byte size, so windows that start beyond the line's end are
    // covered too.
    const std::uint64_t column = random() % (raw.size() + 30);
    const std::uint64_t length = random() % 12;
    SCOPED_TRACE(raw + " @" + std::to_string(column) + "+" + std::to_string(length));
    ASSERT_EQ(extract_excerpt(raw, column, length), excerpt_by_characters(raw, column, length));
  }
}

}  // namespace
}  // namespace velmora
