// The book's BibTeX file as the bibliography view lists it: key, title, author and year of each
// entry. Only a light reading for the list; pandoc reads the file itself at compilation.

export interface BibEntry {
  key: string;
  title: string;
  author: string;
  year: string;
}

/** The text of a new bibliography (the same as the starter file of a new book). */
export const BIB_STARTER =
  "% Bibliographie — export BibTeX depuis Zotero (Fichier → Exporter bibliothèque… → BibTeX)\n" +
  "% Citation dans le livre : [@cle-2020] ou [voir @cle-2020, p. 42]\n" +
  "\n";

// Each piece is read once, forward: a file of unclosed braces, quotes or entry heads is read in
// one pass rather than from each opening to the end of the file again.
/** "@", the entry type, "{" and the blanks around it. */
const ENTRY_OPENING = /@\w+\s*\{\s*/y;
/** Where a key ends: a comma or a blank. */
const KEY_END = /[,\s]/g;
/** The comma after the key, with the blanks before it. */
const KEY_COMMA = /\s*,/y;

/**
 * The key of the entry opening at `at` ("@type{key,") and where its body begins; else where
 * the next "@" is looked for. No "@" before that place opens an entry: one inside the key would
 * end its own key where this one ends, at the same missing comma.
 */
function entryOpening(text: string, at: number): { key: string; body: number } | { resume: number } {
  ENTRY_OPENING.lastIndex = at;
  if (!ENTRY_OPENING.test(text)) return { resume: at + 1 };
  const keyStart = ENTRY_OPENING.lastIndex;
  KEY_END.lastIndex = keyStart;
  const keyEnd = KEY_END.exec(text)?.index ?? text.length;
  if (keyEnd === keyStart) return { resume: keyStart };
  KEY_COMMA.lastIndex = keyEnd;
  if (!KEY_COMMA.test(text)) return { resume: keyEnd };
  return { key: text.slice(keyStart, keyEnd), body: KEY_COMMA.lastIndex };
}

interface FieldPatterns {
  braced: RegExp;
  quoted: RegExp;
}

/** Where a field's braced value opens, and where its quoted value opens; the name in any case. */
function fieldPatterns(name: string): FieldPatterns {
  return { braced: new RegExp(`${name}\\s*=\\s*\\{`, "gi"), quoted: new RegExp(`${name}\\s*=\\s*"`, "gi") };
}

// Made once: a bibliography of thousands of entries reads three fields of each.
const FIELDS = { title: fieldPatterns("title"), author: fieldPatterns("author"), year: fieldPatterns("year") };

/**
 * The text from the first opening of `opening` up to the first `close` after it; null when
 * there is none. When the first opening is never closed, no later one is either.
 */
function valueAfter(body: string, opening: RegExp, close: string): string | null {
  opening.lastIndex = 0;
  if (!opening.test(body)) return null;
  const from = opening.lastIndex;
  const end = body.indexOf(close, from);
  return end === -1 ? null : body.slice(from, end);
}

/** A field's braced value, else its quoted value, trimmed; "" when it has neither. */
function fieldOf(body: string, { braced, quoted }: FieldPatterns): string {
  return (valueAfter(body, braced, "}") ?? valueAfter(body, quoted, '"') ?? "").trim();
}

/** The entries of a BibTeX text, each body running to the next "@" (or the end). */
export function parseBibEntries(text: string): BibEntry[] {
  const entries: BibEntry[] = [];
  for (let at = text.indexOf("@"); at !== -1; ) {
    const opening = entryOpening(text, at);
    if ("resume" in opening) {
      at = text.indexOf("@", opening.resume);
      continue;
    }
    at = text.indexOf("@", opening.body);
    const body = text.slice(opening.body, at === -1 ? text.length : at);
    entries.push({ key: opening.key, title: fieldOf(body, FIELDS.title), author: fieldOf(body, FIELDS.author), year: fieldOf(body, FIELDS.year) });
  }
  return entries;
}
