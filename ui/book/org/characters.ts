// Characters of personnages.org: every section of level 2 or deeper, with "- key: value" field
// lines; their colours, their mentions in the manuscript, and edits of the file.

import { fieldKey, fieldRecordSplices, fieldValue, parseFieldLine } from "./fieldLines";
import { firstAtOrAfter, isDrawerEnd, isDrawerStart, LineIndex, singleLine, spliceLines, splitKeepingFinalNewline } from "./lines";
import { flattenSections, parseSections, sectionsOf, type Section } from "./outline";
import { TermMatcher } from "./termMatcher";

export interface Character {
  id: string;
  name: string;
  fields: Record<string, string>;
  /** Kept for the views' sake; always empty. */
  rawBlock: string;
  lineStart: number;
  lineEnd: number;
}

/** Window event through which a view asks the characters view to show a character (detail {name}). */
export const SELECT_CHARACTER_EVENT = "select-character";

/** The known fields, in the order they are written. */
export const CHARACTER_FIELDS: readonly string[] = [
  "nom",
  "personnalité",
  "objectifs",
  "conflits",
  "évolution",
  "alias",
  "couleur",
  "image",
  "inspirations",
];

/** Colour of a name that belongs to no character. */
export const UNKNOWN_CHARACTER_COLOUR = "#6366f1";

function emptyFields(): Record<string, string> {
  return Object.create(null) as Record<string, string>;
}

function charactersOf(index: LineIndex, flat: readonly Section[]): Character[] {
  const characters: Character[] = [];
  const hyphenLines = index.linesLedBy("-");
  for (const section of flat) {
    if (section.level < 2) continue;
    const fields = emptyFields();
    for (let k = firstAtOrAfter(hyphenLines, section.lineStart + 1); k < hyphenLines.length && hyphenLines[k] <= section.lineEnd; k++) {
      const field = parseFieldLine(index.line(hyphenLines[k]));
      if (field) fields[field.key] = field.value;
    }
    characters.push({
      id: section.id,
      name: section.title,
      fields,
      rawBlock: "",
      lineStart: section.lineStart,
      lineEnd: section.lineEnd,
    });
  }
  return characters;
}

/** The characters of a text, in text order. */
export function parseCharacters(text: string): Character[] {
  const index = LineIndex.of(text);
  return charactersOf(index, sectionsOf(index));
}

function splitList(value: string | undefined): string[] {
  if (!value) return [];
  return value
    .split(/[,;]/)
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

function withoutRepeats(values: Iterable<string>): string[] {
  return [...new Set(values)];
}

/** The name followed by the aliases, without repeats. */
export function characterAliases(character: Character): string[] {
  return withoutRepeats([character.name, ...splitList(character.fields.alias)]);
}

/** A stable number for a name: h = 31 h + code unit, in signed 32 bits; its absolute value. */
export function nameHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(31, h) + text.charCodeAt(i)) | 0;
  return Math.abs(h);
}

/** The character's own colour, else one derived from its name. */
export function characterColour(character: Character): string {
  const own = character.fields.couleur?.trim() || character.fields.color?.trim();
  return own ? own : `hsl(${nameHash(character.name) % 360} 55% 42%)`;
}

/** The first character whose name or alias equals the text, ignoring case. */
export function findCharacter(characters: readonly Character[], text: string): Character | null {
  const wanted = text.toLowerCase();
  return characters.find((character) => characterAliases(character).some((name) => name.toLowerCase() === wanted)) ?? null;
}

function countInLowered(loweredText: string, loweredTerm: string): number {
  if (loweredTerm === "") return 0;
  let count = 0;
  let at = loweredText.indexOf(loweredTerm);
  while (at !== -1) {
    count++;
    at = loweredText.indexOf(loweredTerm, at + loweredTerm.length);
  }
  return count;
}

/** Non-overlapping occurrences of the term, ignoring case; substrings count. */
export function countOccurrences(text: string, term: string): number {
  return countInLowered(text.toLowerCase(), term.toLowerCase());
}

/** Whether the text holds the term, ignoring case. An empty term is never contained. */
export function containsIgnoringCase(text: string, term: string): boolean {
  return term !== "" && text.toLowerCase().includes(term.toLowerCase());
}

/** The chapters of the manuscript: its sections of level 2, in text order. */
export function livreChapters(livre: string): Section[] {
  return flattenSections(parseSections(livre)).filter((section) => section.level === 2);
}

function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function chapterText(chapter: Section): string {
  return `${chapter.title}\n${chapter.content}`;
}

export interface CharacterStats {
  totalMentions: number;
  byTerm: { term: string; count: number }[];
  chapters: { title: string; count: number; lineStart: number }[];
  coPresence: { name: string; sharedChapters: number }[];
}

function containsAny(loweredText: string, loweredTerms: readonly string[]): boolean {
  return loweredTerms.some((term) => term !== "" && loweredText.includes(term));
}

function lowered(values: readonly string[]): string[] {
  return values.map((value) => value.toLowerCase());
}

interface NamesIndex {
  /** Finds the lower-cased names and aliases of every character in a lower-cased text. */
  matcher: TermMatcher;
  /** For each character, the indexes of its names among the matcher's terms. */
  termsOf: number[][];
}

const namesIndexes = new WeakMap<readonly Character[], NamesIndex>();

/** The names of a list of characters, compiled once for as long as the list lives. */
function namesIndexOf(characters: readonly Character[]): NamesIndex {
  let index = namesIndexes.get(characters);
  if (!index) {
    const terms: string[] = [];
    const numbers = new Map<string, number>();
    const termsOf = characters.map((character) =>
      lowered(characterAliases(character))
        .filter((name) => name !== "")
        .map((name) => {
          let number = numbers.get(name);
          if (number === undefined) {
            number = terms.push(name) - 1;
            numbers.set(name, number);
          }
          return number;
        }),
    );
    index = { matcher: new TermMatcher(terms), termsOf };
    namesIndexes.set(characters, index);
  }
  return index;
}

export function characterStats(livre: string, character: Character, characters: readonly Character[]): CharacterStats {
  const names = characterAliases(character);
  const loweredNames = lowered(names);
  const loweredLivre = livre.toLowerCase();
  const byTerm = names.map((term, k) => ({ term, count: countInLowered(loweredLivre, loweredNames[k]) }));
  const totalMentions = byTerm.reduce((sum, entry) => sum + entry.count, 0);

  const chapterTexts = livreChapters(livre).map((chapter) => ({ chapter, text: chapterText(chapter).toLowerCase() }));
  const chapters = chapterTexts
    .map(({ chapter, text }) => ({
      title: chapter.title,
      count: loweredNames.reduce((sum, name) => sum + countInLowered(text, name), 0),
      lineStart: chapter.lineStart,
    }))
    .filter((entry) => entry.count > 0)
    .sort((a, b) => b.count - a.count);

  const ownChapters = chapterTexts.filter(({ text }) => containsAny(text, loweredNames));
  // Every name found in each of the character's chapters in one pass over it, whatever the
  // number of characters: looking for each name in turn took seconds with thousands of them.
  const { matcher, termsOf } = namesIndexOf(characters);
  const found = ownChapters.map(({ text }) => matcher.presentIn(text));
  const coPresence = characters
    .map((other, k) => ({ other, k }))
    .filter(({ other }) => other.name !== character.name)
    .map(({ other, k }) => ({
      name: other.name,
      sharedChapters: found.filter((present) => termsOf[k].some((term) => present[term])).length,
    }))
    .filter((entry) => entry.sharedChapters > 0)
    .sort((a, b) => b.sharedChapters - a.sharedChapters);

  return { totalMentions, byTerm, chapters, coPresence };
}

/** Every name and alias of every character, in character order, without repeats. */
export function allCharacterNames(characters: readonly Character[]): string[] {
  return withoutRepeats(characters.flatMap(characterAliases));
}

export interface CharacterGraphNode {
  id: string;
  name: string;
  group: number;
  image?: string;
  color: string;
}

export interface CharacterGraphLink {
  source: string;
  target: string;
  value: number;
}

/** A chapter of the manuscript as its title and the offsets [contentStart, contentEnd) of its text. */
export interface ChapterSpan {
  title: string;
  contentStart: number;
  contentEnd: number;
}

/** The chapters of `livreChapters`, without copying their text. */
export function chapterSpans(livre: string): ChapterSpan[] {
  const index = LineIndex.of(livre);
  const spans: ChapterSpan[] = [];
  for (const section of sectionsOf(index)) {
    if (section.level !== 2) continue;
    const first = section.lineStart + 1;
    const empty = first > section.lineEnd || first >= index.count;
    const contentStart = empty ? 0 : index.start(first);
    spans.push({ title: section.title, contentStart, contentEnd: empty ? 0 : index.end(section.lineEnd) });
  }
  return spans;
}

/**
 * The graph of names seen together, built chapter by chapter from the names each one holds,
 * so that a scan of the manuscript doing other work on the way can feed it.
 */
export class CharacterGraphBuilder {
  /** Every name and alias, without repeats or empty ones: the names `addChapter` refers to. */
  readonly terms: string[];
  private readonly rank: Int32Array;
  private readonly byRank: Int32Array;
  private readonly seen = new Set<number>();
  private readonly denseCounts: Int32Array | null;
  private readonly sparseCounts = new Map<number, number>();
  private readonly pairOrder: number[] = [];

  constructor(
    private readonly characters: readonly Character[],
    private readonly bookPath: string,
  ) {
    const terms = allCharacterNames(characters).filter((term) => term !== "");
    const n = terms.length;
    this.terms = terms;
    // A pair is counted under the ranks of its two names in sorted order, the smaller first;
    // pairs are listed in the order they are first met.
    this.rank = new Int32Array(n);
    [...terms.keys()].sort((a, b) => compareCodeUnits(terms[a], terms[b])).forEach((index, k) => (this.rank[index] = k));
    this.byRank = new Int32Array(n);
    this.rank.forEach((k, index) => (this.byRank[k] = index));
    // A table of every pair while it stays small; a map past a few thousand names.
    this.denseCounts = n <= 2048 ? new Int32Array(n * n) : null;
  }

  /** A matcher of the names, ignoring case, in the order of `terms`. */
  matcher(): TermMatcher {
    return new TermMatcher(this.terms, true);
  }

  /** Counts one chapter from the indexes of the names it holds, in increasing order. */
  addChapter(present: readonly number[]): void {
    const { rank, seen, denseCounts, sparseCounts, pairOrder } = this;
    const n = this.terms.length;
    for (let a = 0; a < present.length; a++) {
      seen.add(present[a]);
      const ra = rank[present[a]];
      for (let b = a + 1; b < present.length; b++) {
        const rb = rank[present[b]];
        const key = ra < rb ? ra * n + rb : rb * n + ra;
        let first: boolean;
        if (denseCounts) first = denseCounts[key]++ === 0;
        else {
          const count = sparseCounts.get(key) ?? 0;
          sparseCounts.set(key, count + 1);
          first = count === 0;
        }
        if (first) pairOrder.push(key);
      }
    }
  }

  graph(): { nodes: CharacterGraphNode[]; links: CharacterGraphLink[] } {
    const { terms, byRank, denseCounts, sparseCounts } = this;
    const n = terms.length;
    // Each name belongs to the last character that bears it.
    const owners = new Map<string, Character>();
    for (const character of this.characters) for (const alias of characterAliases(character)) owners.set(alias, character);
    const nodes = [...this.seen].map((index): CharacterGraphNode => {
      const term = terms[index];
      const owner = owners.get(term);
      const node: CharacterGraphNode = {
        id: term,
        name: term,
        group: 1,
        color: owner ? characterColour(owner) : UNKNOWN_CHARACTER_COLOUR,
      };
      const image = owner?.fields.image?.trim();
      if (image) node.image = resolveBookPath(this.bookPath, image);
      return node;
    });
    const links = this.pairOrder.map((key) => ({
      source: terms[byRank[Math.floor(key / n)]],
      target: terms[byRank[key % n]],
      value: denseCounts ? denseCounts[key] : sparseCounts.get(key)!,
    }));
    return { nodes, links };
  }
}

/** Which names appear together in the chapters: one node per name seen, one link per pair. */
export function characterGraph(
  livre: string,
  characters: readonly Character[],
  bookPath = "",
): { nodes: CharacterGraphNode[]; links: CharacterGraphLink[] } {
  const builder = new CharacterGraphBuilder(characters, bookPath);
  const matcher = builder.matcher();
  const n = builder.terms.length;
  const present: number[] = [];
  for (const chapter of chapterSpans(livre)) {
    // The title and the text are read apart, as two texts.
    const found = matcher.presentIn(livre, matcher.presentIn(chapter.title), chapter.contentStart, chapter.contentEnd);
    present.length = 0;
    for (let k = 0; k < n; k++) if (found[k]) present.push(k);
    builder.addChapter(present);
  }
  return builder.graph();
}

export interface CharacterMention {
  line: number;
  excerpt: string;
  term: string;
}

/** The manuscript's lines naming the character (at most one entry per line), in line order. */
export function characterMentions(livre: string, character: Character, max = 50): CharacterMention[] {
  const names = characterAliases(character).filter((name) => name !== "");
  const loweredNames = lowered(names);
  const mentions: CharacterMention[] = [];
  const lines = livre.split("\n");
  for (let i = 0; i < lines.length && mentions.length < max; i++) {
    const line = lines[i].toLowerCase();
    const k = loweredNames.findIndex((name) => line.includes(name));
    if (k >= 0) mentions.push({ line: i, excerpt: lines[i].trim().slice(0, 120), term: names[k] });
  }
  return mentions;
}

/** An image path of a book as the page can load it: absolute and web paths are kept. */
export function resolveBookPath(bookPath: string, path: string): string {
  const trimmed = path.trim();
  if (trimmed === "") return "";
  if (/^(?:https?:|data:)/i.test(trimmed) || trimmed.startsWith("/")) return trimmed;
  return `${bookPath}/${trimmed}`;
}

export function characterInspirations(character: Character): string[] {
  return splitList(character.fields.inspirations);
}

/** Names of the characters whose inspirations hold exactly that image path. */
export function charactersWithInspiration(characters: readonly Character[], imagePath: string): string[] {
  return characters.filter((character) => characterInspirations(character).includes(imagePath)).map((character) => character.name);
}

// --- Editing -------------------------------------------------------------------------------

/**
 * The character of the current text that `known` (from an earlier parse) stands for: the one
 * at the same line with the same name, else the same name nearest to that line; null when the
 * text no longer holds it, so that an edit never lands on another character's lines.
 */
function locateCharacter(text: string, known: Pick<Character, "name" | "lineStart">): Character | null {
  let best: Character | null = null;
  for (const character of parseCharacters(text)) {
    if (character.name !== known.name) continue;
    if (!best || Math.abs(character.lineStart - known.lineStart) < Math.abs(best.lineStart - known.lineStart)) best = character;
  }
  return best;
}

/** Adds a character block with the empty known fields after the last character. */
export function addCharacter(text: string, name: string): string {
  const title = singleLine(name).trim();
  // A heading without a title is no section: its fields would land in the character above.
  if (title === "") return text;
  const block = [
    `** ${title}`,
    "- nom: ",
    "- personnalité: ",
    "- objectifs: ",
    "- conflits: ",
    "- évolution: ",
    "- alias: ",
  ];
  if (text === "") return block.join("\n");
  const { lines } = splitKeepingFinalNewline(text);
  const characters = parseCharacters(text);
  if (characters.length > 0) {
    const after = Math.min(characters[characters.length - 1].lineEnd, lines.length - 1);
    return spliceLines(text, [{ start: after + 1, deleteCount: 0, lines: block }]);
  }
  const blank = lines[lines.length - 1].trim() === "" ? [] : [""];
  return spliceLines(text, [{ start: lines.length, deleteCount: 0, lines: [...blank, ...block] }]);
}

/** Removes the character's own lines; its sub-sections, characters themselves, stay. */
export function removeCharacter(text: string, character: Character): string {
  const current = locateCharacter(text, character);
  if (!current) return text;
  const { lines } = splitKeepingFinalNewline(text);
  const last = Math.min(current.lineEnd, lines.length - 1);
  return spliceLines(text, [{ start: current.lineStart, deleteCount: last - current.lineStart + 1, lines: [] }]);
}

/** Field changes: a key and its new value; "", null or undefined removes the field. */
export type CharacterFieldChanges = Record<string, string | null | undefined>;

function fieldChanges(changes: CharacterFieldChanges): Map<string, string> {
  // Keys are read back trimmed and in lower case: one value per key, and of two spellings of a
  // key the one with a value wins. A key that could not be read back as a field (several
  // words, a link) is not written.
  const values = new Map<string, string>();
  for (const [key, value] of Object.entries(changes)) {
    const name = fieldKey(key);
    const text = fieldValue(value);
    if (name !== "" && (text !== "" || !values.has(name))) values.set(name, text);
  }
  return values;
}

function applyFieldChanges(text: string, current: Character, values: ReadonlyMap<string, string>): string {
  if (values.size === 0) return text;
  const { lines } = splitKeepingFinalNewline(text);
  const first = current.lineStart + 1;
  const last = Math.min(current.lineEnd, lines.length - 1);
  // New fields of a record without any go under the drawer that must stay right under the heading.
  let opening = first;
  if (first <= last && isDrawerStart(lines[first])) {
    for (let j = first + 1; j <= last; j++) {
      if (isDrawerEnd(lines[j])) {
        opening = j + 1;
        break;
      }
    }
  }
  const splices = fieldRecordSplices({ lines, first, last, opening }, values, CHARACTER_FIELDS);
  return spliceLines(text, splices);
}

/**
 * Changes some fields of the character, leaving every other line as it is: each changed field's
 * line gets the new value (an emptied field loses its line), new fields are added after the last
 * field line. Fields not named in `changes` are not looked at. Unchanged when the text no longer
 * holds the character.
 */
export function setCharacterFields(text: string, character: Character, changes: CharacterFieldChanges): string {
  const current = locateCharacter(text, character);
  return current ? applyFieldChanges(text, current, fieldChanges(changes)) : text;
}

/**
 * Writes the character's record as `fields`: the fields whose value differs from the text's
 * get it, fields missing from `fields` or empty are removed, and nothing else moves. Notes, links,
 * blank lines, the drawer and repeated keys' earlier lines keep every byte.
 */
export function writeCharacterFields(text: string, character: Character, fields: Record<string, string>): string {
  const current = locateCharacter(text, character);
  if (!current) return text;
  const wanted = fieldChanges(fields);
  const changed = new Map<string, string>();
  for (const key of new Set([...Object.keys(current.fields), ...wanted.keys()])) {
    const value = wanted.get(key) ?? "";
    if (value !== (current.fields[key] ?? "")) changed.set(key, value);
  }
  return applyFieldChanges(text, current, changed);
}

/** Sets the "inspirations" field to the paths (removes it for none), touching no other line. */
export function setCharacterInspirations(text: string, character: Character, paths: readonly string[]): string {
  return setCharacterFields(text, character, { inspirations: paths.join(", ") });
}
