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

function escapeForPattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/** A field's braced value, else its quoted value; "" when it has neither. */
function fieldOf(body: string, name: string): string {
  const field = escapeForPattern(name);
  const braced = new RegExp(`${field}\\s*=\\s*\\{([^}]*)\\}`, "i").exec(body);
  if (braced) return braced[1].trim();
  const quoted = new RegExp(`${field}\\s*=\\s*"([^"]*)"`, "i").exec(body);
  return quoted ? quoted[1].trim() : "";
}

export function parseBibEntries(text: string): BibEntry[] {
  const entries: BibEntry[] = [];
  for (const match of text.matchAll(ENTRY)) {
    const body = match[2];
    entries.push({ key: match[1], title: fieldOf(body, "title"), author: fieldOf(body, "author"), year: fieldOf(body, "year") });
  }
  return entries;
}
