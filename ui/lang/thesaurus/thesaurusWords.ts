/**
 * Words and synonyms as the thesaurus pop-up handles them: the word around a position, whether
 * it is worth a look-up, and a synonym made ready to stand in the author's text.
 */

const WORD_CHAR = /^[\p{L}\p{M}\p{Nd}-]$/u;
const LETTER = /\p{L}/u;
const MAX_LOOKUP_LENGTH = 60;

/** The character (a whole surrogate pair when there is one) that ends at `end`. */
function charBefore(text: string, end: number): string {
  const low = text.charCodeAt(end - 1);
  if (low >= 0xdc00 && low <= 0xdfff && end >= 2) {
    const high = text.charCodeAt(end - 2);
    if (high >= 0xd800 && high <= 0xdbff) return text.slice(end - 2, end);
  }
  return text.charAt(end - 1);
}

function charAt(text: string, start: number): string {
  const code = text.codePointAt(start);
  return code === undefined ? "" : String.fromCodePoint(code);
}

/** The word around a position (UTF-16 units), without leading or trailing "-"; null when none. */
export function wordBoundsAt(text: string, position: number): { from: number; to: number } | null {
  let from = Math.min(Math.max(0, position), text.length);
  let to = from;
  while (from > 0) {
    const char = charBefore(text, from);
    if (!WORD_CHAR.test(char)) break;
    from -= char.length;
  }
  while (to < text.length) {
    const char = charAt(text, to);
    if (!WORD_CHAR.test(char)) break;
    to += char.length;
  }
  while (from < to && text[from] === "-") from++;
  while (to > from && text[to - 1] === "-") to--;
  return from < to ? { from, to } : null;
}

export function isLookupWord(word: string): boolean {
  return word !== "" && word.length <= MAX_LOOKUP_LENGTH && !word.includes("\n") && LETTER.test(word);
}

/** The term without its parenthesised notes ("demeure (vieilli)" gives "demeure"). */
export function cleanThesaurusTerm(term: string): string {
  return term.replace(/\s*\([^)]*\)/g, "").trim();
}

/** The term in the word's case: "MAISON" gives capitals, "Maison" a capital first letter. */
export function matchWordCase(term: string, word: string): string {
  if (word.length > 1 && word === word.toUpperCase() && word !== word.toLowerCase()) return term.toUpperCase();
  const first = charAt(word, 0);
  if (first !== "" && first === first.toUpperCase() && first !== first.toLowerCase()) {
    const termFirst = charAt(term, 0);
    return termFirst.toUpperCase() + term.slice(termFirst.length);
  }
  return term;
}

/** A meaning's category as shown: none for "-", one pair of brackets around it removed. */
export function categoryLabel(category: string): string | null {
  if (category === "-") return null;
  let label = category;
  if (label.startsWith("(")) label = label.slice(1);
  if (label.endsWith(")")) label = label.slice(0, -1);
  return label;
}

export function distinctTerms(terms: readonly string[]): string[] {
  return [...new Set(terms)];
}

/** The language of a place: the nearest `lang` attribute, else the document's, else "fr". */
export function elementLanguage(element: Element | null): string {
  const holder = element?.closest("[lang]");
  const lang = holder?.getAttribute("lang") || element?.ownerDocument?.documentElement.lang || "";
  return lang || "fr";
}

export const POPUP_WIDTH = 340;
export const POPUP_MAX_HEIGHT = 320;
const MARGIN = 8;
const GAP = 6;

/** Where the pop-up goes for an anchor point: below it, or above it near the window's bottom. */
export function popupPlacement(x: number, y: number, windowWidth: number, windowHeight: number): { left: number; top: number } {
  const left = Math.max(MARGIN, Math.min(x, windowWidth - POPUP_WIDTH - MARGIN));
  const top = y + POPUP_MAX_HEIGHT + GAP > windowHeight ? Math.max(MARGIN, y - POPUP_MAX_HEIGHT - 3 * MARGIN) : y + GAP;
  return { left, top };
}
