/**
 * The book's own names (characters, glossary terms, custom words): an issue about one of them
 * is the checker not knowing the book, not a mistake of the author.
 */
import type { GrammarIssue } from "./grammarIssues";

/** Elided articles and pronouns that may stand before a name ("l'Aveyron", "d'Élise"). */
export const ELISIONS: ReadonlySet<string> = new Set(["l", "d", "j", "m", "n", "s", "t", "c", "qu", "jusqu", "lorsqu", "puisqu"]);

const NAME_SEPARATORS = /[\s'’\-–—.,;:!?()«»"“”]+/u;

export function tokenizeName(text: string): string[] {
  return text
    .toLowerCase()
    .split(NAME_SEPARATORS)
    .filter((piece) => piece !== "");
}

export function buildKnownNames(names: Iterable<string>): Set<string> {
  const known = new Set<string>();
  for (const raw of names) {
    const name = raw.trim().toLowerCase();
    if (name === "") continue;
    known.add(name);
    for (const token of tokenizeName(name)) known.add(token);
  }
  return known;
}

export function isKnownNameIssue(issue: GrammarIssue, known: ReadonlySet<string>): boolean {
  const text = issue.text?.trim() ?? "";
  if (known.size === 0 || text === "") return false;
  if (known.has(text.toLowerCase())) return true;
  const tokens = tokenizeName(text).filter((token) => !ELISIONS.has(token));
  return tokens.length > 0 && tokens.every((token) => known.has(token));
}
