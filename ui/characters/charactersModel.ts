/**
 * What the characters view computes from the book besides the Org records: which character a
 * name asked from elsewhere stands for, and the excerpt of the manuscript around a mention.
 */
import { parsePreviewBlocks, type PreviewBlock } from "../book/previewModel";
import { formEdits, type HeldForm } from "../book/edits/heldForm";
import { flattenSections, parseCharacters, parseSections, setCharacterFields, type Character, type GlossaryEntry } from "../book/org";

/** Blocks shown before and after the block of the mention. */
export const EXCERPT_BLOCKS_BEFORE = 3;
export const EXCERPT_BLOCKS_AFTER = 10;

/** The first character named `name`, or whose alias list (split at "," and ";") holds it exactly. */
export function characterNamed(characters: readonly Character[], name: string | null | undefined): Character | null {
  if (!name) return null;
  return (
    characters.find(
      (character) =>
        character.name === name ||
        (character.fields.alias ?? "")
          .split(/[,;]/)
          .map((alias) => alias.trim())
          .includes(name),
    ) ?? null
  );
}

export interface Excerpt {
  /** Title of the section the line lies in; null before the first heading. */
  sectionTitle: string | null;
  blocks: PreviewBlock[];
}

/** The blocks around a line of the manuscript: a few before the line's block, more after it. */
export function excerptAround(text: string, line: number, glossary: readonly GlossaryEntry[]): Excerpt {
  let sectionTitle: string | null = null;
  for (const section of flattenSections(parseSections(text))) {
    if (section.lineStart <= line) sectionTitle = section.title;
  }
  const blocks = parsePreviewBlocks(text, { exportMode: false, glossary });
  if (blocks.length === 0) return { sectionTitle, blocks: [] };
  let centre = blocks.findIndex((block) => block.lineStart <= line && line <= block.lineEnd);
  if (centre === -1) centre = blocks.findIndex((block) => block.lineStart > line);
  if (centre === -1) centre = blocks.length - 1;
  return {
    sectionTitle,
    blocks: blocks.slice(Math.max(0, centre - EXCERPT_BLOCKS_BEFORE), centre + EXCERPT_BLOCKS_AFTER + 1),
  };
}

/** "1 mention", "2 mentions": the count and the word, in French. */
export function plural(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? "" : "s"}`;
}

/** Fields whose text is trimmed when their field is left. */
const TRIMMED_ON_LEAVE = ["couleur", "image"];

/**
 * The author's edits of a sheet: what was typed and differs from the file, the colour and the
 * image trimmed as leaving their fields does.
 */
export function sheetEdits(sheet: HeldForm): Record<string, string> {
  const typed = { ...sheet.typed };
  for (const key of TRIMMED_ON_LEAVE) if (typed[key] !== undefined) typed[key] = typed[key].trim();
  return formEdits({ base: sheet.base, typed });
}

/**
 * The characters file with the author's edits of one sheet applied to the character as the
 * text now holds it; null when the text holds no character of that name any more.
 */
export function withSheetEdits(text: string, name: string, edits: Readonly<Record<string, string>>): string | null {
  const character = parseCharacters(text).find((candidate) => candidate.name === name);
  if (!character) return null;
  return setCharacterFields(text, character, edits);
}
