// The Markdown language support, with the unchanged part of the text handed back to its parser
// in pieces that double in length.
//
// After an edit the parser takes the unchanged start of the text from its previous tree, but it
// only takes a ready subtree larger than a quarter of what it has read so far (so the tree stays
// balanced), and it decides that once per piece it is given. Handed everything before the caret
// as one piece starting at 0, it took every paragraph on its own: a keystroke cost as many steps
// as paragraphs before the caret (6–8 ms in the middle of a 1,000,000-word book). Pieces cut at
// 4 KB, 8 KB, 16 KB… let it take each one as a few large subtrees. The parse itself is the same:
// the tree is the one a full parse of the text gives.

import { markdown } from "@codemirror/lang-markdown";
import { Language, LanguageSupport } from "@codemirror/language";
import { Parser, TreeFragment, type Input, type PartialParse } from "@lezer/common";

const FIRST_CUT = 4096;

/** The fragments cut at each power-of-two multiple of `firstCut` inside them. */
function inDoublingPieces(fragments: readonly TreeFragment[], firstCut = FIRST_CUT): TreeFragment[] {
  const pieces: TreeFragment[] = [];
  for (const fragment of fragments) {
    let from = fragment.from;
    let cut = firstCut;
    while (cut <= from) cut *= 2;
    for (; cut < fragment.to; cut *= 2) {
      // The text on both sides of an inner cut is unchanged, so neither side is open.
      pieces.push(new TreeFragment(from, cut, fragment.tree, fragment.offset, from === fragment.from && fragment.openStart, false));
      from = cut;
    }
    pieces.push(new TreeFragment(from, fragment.to, fragment.tree, fragment.offset, from === fragment.from && fragment.openStart, fragment.openEnd));
  }
  return pieces;
}

class DoublingReuseParser extends Parser {
  constructor(
    private readonly inner: Parser,
    private readonly firstCut: number,
  ) {
    super();
  }

  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    return this.inner.startParse(input, inDoublingPieces(fragments, this.firstCut), ranges);
  }
}

/**
 * `markdown()` with its defaults, whose parser reuses the unchanged text in doubling pieces.
 * The language keeps the component's own data facet, so everything that asks whether Markdown
 * is active (its keymap, HTML tag completion) still finds it.
 */
export function markdownWithCheapReuse(firstCut = FIRST_CUT): LanguageSupport {
  const support = markdown();
  const { language } = support;
  const parser = new DoublingReuseParser(language.parser, firstCut);
  return new LanguageSupport(new Language(language.data, parser, [], language.name), support.support);
}
