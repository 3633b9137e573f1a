/**
 * The book's custom words: a list under the heading "* Mots personnalisés" of book_meta.org,
 * one "- word" item per word.
 */

const CUSTOM_WORDS_HEADING = /^\*\s+mots personnalisés\s*$/iu;
const ANY_HEADING = /^\*+\s/;
const LIST_ITEM = /^\s*-\s+(.*)$/;
const CUSTOM_WORDS_TITLE = "* Mots personnalisés";

function headingIndex(lines: readonly string[]): number {
  return lines.findIndex((line) => CUSTOM_WORDS_HEADING.test(line.trim()));
}

function sectionEnd(lines: readonly string[], heading: number): number {
  for (let i = heading + 1; i < lines.length; i++) if (ANY_HEADING.test(lines[i])) return i;
  return lines.length;
}

export function readCustomWords(text: string): string[] {
  const lines = text.split("\n");
  const heading = headingIndex(lines);
  if (heading === -1) return [];
  const words: string[] = [];
  for (let i = heading + 1, end = sectionEnd(lines, heading); i < end; i++) {
    const item = LIST_ITEM.exec(lines[i]);
    const word = item?.[1].trim();
    if (word) words.push(word);
  }
  return words;
}

/** The text with the word listed; a word already there in any case leaves it unchanged. */
export function addCustomWord(text: string, word: string): string {
  const wanted = word.trim();
  if (wanted === "") return text;
  const lower = wanted.toLowerCase();
  if (readCustomWords(text).some((known) => known.toLowerCase() === lower)) return text;
  const lines = text.split("\n");
  const heading = headingIndex(lines);
  if (heading === -1) return [text.trimEnd(), "", CUSTOM_WORDS_TITLE, `- ${wanted}`, ""].join("\n");
  let at = sectionEnd(lines, heading);
  while (at > heading + 1 && lines[at - 1].trim() === "") at--;
  lines.splice(at, 0, `- ${wanted}`);
  return lines.join("\n");
}
