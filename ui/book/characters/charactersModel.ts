/**
 * What the characters view computes from the book besides the Org records: which character a
 * name asked from elsewhere stands for, and the excerpt of the manuscript around a mention.
 */
import { parsePreviewBlocks, type PreviewBlock } from "../../editor/previewModel";
import { flattenSections, parseSections, type Character, type GlossaryEntry } from "../org";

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
 * The form to write when the author leaves a sheet (another character, another view) with
 * typed text not yet saved: the form with the colour and image trimmed as leaving their
 * fields does, or null when it says what the stored sheet already says.
 */
export function unsavedSheet(stored: Readonly<Record<string, string>>, form: Readonly<Record<string, string>>): Record<string, string> | null {
  const next = { ...form };
  for (const key of TRIMMED_ON_LEAVE) if (next[key] !== undefined) next[key] = next[key].trim();
  const keys = new Set([...Object.keys(stored), ...Object.keys(next)]);
  for (const key of keys) if ((next[key] ?? "") !== (stored[key] ?? "")) return next;
  return null;
}
