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

const ENTRY = /@\w+\s*\{\s*([^,\s]+)\s*,([^@]*)/g;

/** A field's braced value, else its quoted value; the name in any case, anywhere in the body. */
function fieldPatterns(name: string): [RegExp, RegExp] {
  return [new RegExp(`${name}\\s*=\\s*\\{([^}]*)\\}`, "i"), new RegExp(`${name}\\s*=\\s*"([^"]*)"`, "i")];
}

// Made once: a bibliography of thousands of entries reads three fields of each.
const FIELDS = { title: fieldPatterns("title"), author: fieldPatterns("author"), year: fieldPatterns("year") };

/** A field's braced value, else its quoted value; "" when it has neither. */
function fieldOf(body: string, [braced, quoted]: [RegExp, RegExp]): string {
  const inBraces = braced.exec(body);
  if (inBraces) return inBraces[1].trim();
  const inQuotes = quoted.exec(body);
  return inQuotes ? inQuotes[1].trim() : "";
}

export function parseBibEntries(text: string): BibEntry[] {
  const entries: BibEntry[] = [];
  for (const match of text.matchAll(ENTRY)) {
    const body = match[2];
    entries.push({ key: match[1], title: fieldOf(body, FIELDS.title), author: fieldOf(body, FIELDS.author), year: fieldOf(body, FIELDS.year) });
  }
  return entries;
}
