/**
 * Translation units and translation files. A source Org file is cut into units (the text before
 * the first heading, then one unit per heading); its translation `i18n/<base>.<lang>.org` holds
 * one translated unit per source unit, tied to it by the `TRAD_SOURCE` property and stamped with
 * the hash of the source text it was made from, so a changed source shows as "outdated".
 *
 * Everything here is pure: the translations view and the book context read and write the files.
 */

/** Key of the unit made of the lines before the first heading. */
export const PREAMBLE_KEY = "__preamble__";
/** Folder of the translation files, beside the book's own files. */
export const TRANSLATION_FOLDER = "i18n";

export type TranslatedStatus = "draft" | "validated";
export type UnitStatus = "missing" | TranslatedStatus | "outdated";

export interface SourceUnit {
  key: string;
  /** 0 for the preamble, else the heading's number of stars. */
  level: number;
  title: string;
  headingLine: string;
  /** Drawer lines as written, without `ID` and `TRAD_` lines. */
  props: string[];
  body: string;
  hash: string;
}

export interface TranslatedUnit {
  key: string;
  level: number;
  headingLine: string;
  props: string[];
  status: TranslatedStatus;
  /** Hash of the source unit this translation was made from; empty when not recorded. */
  sourceHash: string;
  body: string;
}

export interface TranslationDoc {
  sourceLang: string | null;
  units: Map<string, TranslatedUnit>;
}

/** 32-bit FNV-1a over UTF-16 code units, as eight lower-case hexadecimal digits. */
export function fnvHash(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193);
  }
  return (hash >>> 0).toString(16).padStart(8, "0");
}

/**
 * Hashes of the sections of one source file, kept from one split to the next: a file read
 * again after one chapter was edited hashes that chapter only. Only the sections of the last
 * split are kept, so the cache never grows past one copy of the file.
 */
export class SectionHashCache {
  private kept = new Map<string, string>();
  private seen = new Map<string, string>();
  /** Code units hashed so far (what the cache could not answer). */
  hashedChars = 0;

  hash(section: string): string {
    let hash = this.kept.get(section);
    if (hash === undefined) {
      hash = fnvHash(section);
      this.hashedChars += section.length;
    }
    this.seen.set(section, hash);
    return hash;
  }

  /** Ends a split: its sections are the ones kept. */
  commit(): void {
    this.kept = this.seen;
    this.seen = new Map();
  }
}

// --- headings and drawers -----------------------------------------------------------------------

const HEADING = /^\*+\s+\S/;
const BLOCK_OPEN = /^\s*#\+begin_/i;
const BLOCK_CLOSE = /^\s*#\+end_/i;

/** Indices of the heading lines, leaving out lines inside blocks ("#+BEGIN_" ... "#+END_"). */
export function unitHeadingIndices(lines: readonly string[]): number[] {
  const found: number[] = [];
  let inBlock = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (inBlock) {
      if (BLOCK_CLOSE.test(line)) inBlock = false;
      continue;
    }
    if (BLOCK_OPEN.test(line)) inBlock = true;
    else if (HEADING.test(line)) found.push(i);
  }
  return found;
}

export interface UnitHeading {
  stars: string;
  /** Keyword, priority and COMMENT as written, each with its following blanks. */
  prefix: string;
  title: string;
  /** The trailing tag group with its leading blanks, or the empty text. */
  tags: string;
}

const HEADING_PARTS =
  /^(\*+)\s+((?:(?:TODO|DONE|NEXT|WAITING|CANCELLED|CANCELED)\s+)?(?:\[#[^\]\s]\]\s+)?(?:COMMENT\s+)?)(.*?)(\s+:[\p{L}\p{N}_@#%:]+:)?\s*$/u;

export function parseUnitHeading(line: string): UnitHeading {
  const parts = HEADING_PARTS.exec(line);
  if (!parts) return { stars: "*", prefix: "", title: line, tags: "" };
  return { stars: parts[1], prefix: parts[2], title: parts[3], tags: parts[4] ?? "" };
}

/** The heading line with as many stars as `level` (at least one). */
export function setHeadingLevel(line: string, level: number): string {
  return "*".repeat(Math.max(1, level)) + line.replace(/^\*+/, "");
}

export interface UnitDrawer {
  /** Properties by upper-cased name, values trimmed. */
  properties: Map<string, string>;
  /** The lines between ":PROPERTIES:" and ":END:", as written. */
  drawerLines: string[];
  /** The planning line, then the lines after the drawer (all lines when there is none). */
  rest: string[];
}

const PLANNING = /^\s*(SCHEDULED|DEADLINE|CLOSED):/;
const PROPERTY = /^:([A-Za-z0-9_+-]+):(?:\s+(.*))?$/;
const LINK_LINE = /^\s*:(ID|TRAD_[A-Za-z_]*):/i;

/**
 * Where the property drawer lies among `lines[from..to)`, the lines under a heading: the
 * indices of its ":PROPERTIES:" and ":END:" lines and whether a planning line comes first;
 * null without a drawer.
 */
function drawerSpan(lines: readonly string[], from: number, to: number): { planning: boolean; open: number; close: number } | null {
  const planning = from < to && PLANNING.test(lines[from]);
  const open = planning ? from + 1 : from;
  if (open >= to || lines[open].trim().toUpperCase() !== ":PROPERTIES:") return null;
  for (let i = open + 1; i < to; i++) {
    if (lines[i].trim().toUpperCase() === ":END:") return { planning, open, close: i };
  }
  return null;
}

function readProperties(drawerLines: readonly string[]): Map<string, string> {
  const properties = new Map<string, string>();
  for (const line of drawerLines) {
    const property = PROPERTY.exec(line.trim());
    if (property) properties.set(property[1].toUpperCase(), (property[2] ?? "").trim());
  }
  return properties;
}

/** Reads the property drawer among the lines under a heading. */
export function splitUnitDrawer(lines: readonly string[]): UnitDrawer {
  const span = drawerSpan(lines, 0, lines.length);
  if (!span) return { properties: new Map(), drawerLines: [], rest: [...lines] };
  const drawerLines = lines.slice(span.open + 1, span.close);
  return {
    properties: readProperties(drawerLines),
    drawerLines,
    rest: [...lines.slice(0, span.planning ? 1 : 0), ...lines.slice(span.close + 1)],
  };
}

/** Drawer lines that tie a unit to its source (`ID`, `TRAD_…`) and are never carried over. */
export function isLinkLine(line: string): boolean {
  return LINK_LINE.test(line);
}

// --- source units -------------------------------------------------------------------------------

/**
 * Cuts a source file into translation units, in file order. Sections and bodies are taken from
 * the text by their offsets rather than joined again from lines: a long manuscript is cut
 * without copying it line by line.
 */
export function splitSourceUnits(text: string, hashes?: SectionHashCache): SourceUnit[] {
  const hashOf = (section: string) => (hashes ? hashes.hash(section) : fnvHash(section));
  const lines = text.split("\n");
  // offsets[i]: where line i starts; offsets[lines.length]: one past the text's end.
  const offsets = new Array<number>(lines.length + 1);
  offsets[0] = 0;
  for (let i = 0; i < lines.length; i++) offsets[i + 1] = offsets[i] + lines[i].length + 1;
  /** The lines [from, to) joined by line feeds. */
  const range = (from: number, to: number) => (from >= to ? "" : text.slice(offsets[from], offsets[to] - 1));

  const headings = unitHeadingIndices(lines);
  const units: SourceUnit[] = [];
  const firstHeading = headings.length > 0 ? headings[0] : lines.length;
  if (lines.slice(0, firstHeading).some((line) => line.trim() !== "")) {
    const body = range(0, firstHeading);
    units.push({ key: PREAMBLE_KEY, level: 0, title: "", headingLine: "", props: [], body, hash: hashOf(body) });
  }
  const ancestors: { level: number; title: string }[] = [];
  const seen = new Map<string, number>();
  for (let h = 0; h < headings.length; h++) {
    const start = headings[h];
    const end = h + 1 < headings.length ? headings[h + 1] : lines.length;
    const headingLine = lines[start];
    const heading = parseUnitHeading(headingLine);
    const level = heading.stars.length;
    const title = heading.title.trim();
    while (ancestors.length > 0 && ancestors[ancestors.length - 1].level >= level) ancestors.pop();
    ancestors.push({ level, title });

    const span = drawerSpan(lines, start + 1, end);
    let props: string[] = [];
    let id: string | undefined;
    let body: string;
    if (span) {
      const drawerLines = lines.slice(span.open + 1, span.close);
      id = readProperties(drawerLines).get("ID");
      props = drawerLines.filter((line) => !isLinkLine(line));
      const after = range(span.close + 1, end);
      body = span.planning ? (span.close + 1 < end ? `${lines[start + 1]}\n${after}` : lines[start + 1]) : after;
    } else {
      body = range(start + 1, end);
    }

    let key = id ? `id:${id}` : `path:${ancestors.map((ancestor) => ancestor.title).join("/")}`;
    const occurrence = (seen.get(key) ?? 0) + 1;
    seen.set(key, occurrence);
    if (occurrence > 1) key = `${key}#${occurrence}`;
    units.push({ key, level, title, headingLine, props, body, hash: hashOf(range(start, end)) });
  }
  hashes?.commit();
  return units;
}

// --- translation files --------------------------------------------------------------------------

const KEYWORD = /^#\+(TRAD_[A-Za-z_]*):\s*(.*)$/i;

/** Reads a translation file. Headings without `TRAD_SOURCE` belong to the unit before them. */
export function parseTranslationFile(text: string): TranslationDoc {
  const lines = text.split("\n");
  const headings = unitHeadingIndices(lines);
  const firstHeading = headings.length > 0 ? headings[0] : lines.length;
  const keywords = new Map<string, string>();
  const preambleLines: string[] = [];
  for (const line of lines.slice(0, firstHeading)) {
    const keyword = KEYWORD.exec(line);
    if (keyword) keywords.set(keyword[1].toUpperCase(), keyword[2].trim());
    else preambleLines.push(line);
  }
  const preambleStatus = keywords.get("TRAD_PREAMBLE_STATUS");
  const preamble: TranslatedUnit = {
    key: PREAMBLE_KEY,
    level: 0,
    headingLine: "",
    props: [],
    status: preambleStatus === "validated" ? "validated" : "draft",
    sourceHash: keywords.get("TRAD_PREAMBLE_HASH") ?? "",
    body: preambleLines.join("\n"),
  };
  let keepPreamble = !!preambleStatus || preamble.body.trim() !== "";
  const units = new Map<string, TranslatedUnit>();
  let previous: TranslatedUnit | null = null;
  for (let h = 0; h < headings.length; h++) {
    const start = headings[h];
    const end = h + 1 < headings.length ? headings[h + 1] : lines.length;
    const section = lines.slice(start, end);
    const drawer = splitUnitDrawer(section.slice(1));
    const source = drawer.properties.get("TRAD_SOURCE");
    if (source === undefined) {
      const owner = previous ?? preamble;
      const joined = section.join("\n");
      owner.body = owner.body === "" ? joined : `${owner.body}\n${joined}`;
      if (owner === preamble) keepPreamble = true;
      continue;
    }
    const unit: TranslatedUnit = {
      key: source,
      level: parseUnitHeading(section[0]).stars.length,
      headingLine: section[0],
      props: drawer.drawerLines.filter((line) => !isLinkLine(line)),
      status: drawer.properties.get("TRAD_STATUS") === "validated" ? "validated" : "draft",
      sourceHash: drawer.properties.get("TRAD_HASH") ?? "",
      body: drawer.rest.join("\n"),
    };
    units.set(source, unit);
    previous = unit;
  }
  const ordered = new Map<string, TranslatedUnit>();
  if (keepPreamble) ordered.set(PREAMBLE_KEY, preamble);
  for (const [key, unit] of units) if (key !== PREAMBLE_KEY || !keepPreamble) ordered.set(key, unit);
  return { sourceLang: keywords.get("TRAD_SOURCE_LANG") ?? null, units: ordered };
}

/**
 * Writes a translation file: the header, the preamble, then the units in the order of the
 * source, then the units whose source section is gone (kept, so no translation is lost).
 */
export function serializeTranslationFile(
  targetLang: string,
  sourceLang: string,
  sourceUnits: readonly SourceUnit[],
  units: ReadonlyMap<string, TranslatedUnit>,
): string {
  const out = [`#+TRAD_LANG: ${targetLang}`, `#+TRAD_SOURCE_LANG: ${sourceLang}`];
  const preamble = units.get(PREAMBLE_KEY);
  if (preamble) {
    out.push(`#+TRAD_PREAMBLE_STATUS: ${preamble.status}`, `#+TRAD_PREAMBLE_HASH: ${preamble.sourceHash}`);
    const body = preamble.body.trimEnd();
    if (body !== "") out.push(body);
  }
  out.push("");
  const sourceHeadings = new Map(sourceUnits.map((source) => [source.key, source.headingLine]));
  const writeUnit = (unit: TranslatedUnit, level: number) => {
    // A heading line without a title is no heading: the unit's drawer and text would join the
    // unit before it. Such a unit keeps the source's title (or its key, when the source is gone).
    const fallback = sourceHeadings.get(unit.key);
    const headingLine = hasTitle(unit.headingLine) ? unit.headingLine : fallback && hasTitle(fallback) ? fallback : `* ${unit.key}`;
    out.push(setHeadingLevel(headingLine, level));
    out.push(":PROPERTIES:", ...unit.props);
    out.push(`:TRAD_SOURCE: ${unit.key}`, `:TRAD_STATUS: ${unit.status}`, `:TRAD_HASH: ${unit.sourceHash}`, ":END:");
    const body = unit.body.trimEnd();
    if (body !== "") out.push(body);
    out.push("");
  };
  const sourceKeys = new Set<string>();
  for (const source of sourceUnits) {
    sourceKeys.add(source.key);
    if (source.key === PREAMBLE_KEY) continue;
    const unit = units.get(source.key);
    if (unit) writeUnit(unit, source.level);
  }
  // The preamble lives in the header only, even when the source has none any more: written
  // again as an orphan it would come back as a heading of its own on every save.
  for (const [key, unit] of units) {
    if (key !== PREAMBLE_KEY && !sourceKeys.has(key)) writeUnit(unit, unit.level);
  }
  return out.join("\n");
}

export function translationStatus(source: SourceUnit, unit: TranslatedUnit | undefined): UnitStatus {
  if (!unit) return "missing";
  if (unit.sourceHash !== source.hash) return "outdated";
  return unit.status;
}

/** The text shown for editing: the heading line, then the body. */
export function unitText(unit: Pick<SourceUnit, "headingLine" | "body">): string {
  const body = unit.body.trimEnd();
  return unit.headingLine === "" ? body : `${unit.headingLine}\n${body}`;
}

/** Whether a line is a heading with a title: stars, blanks, then something. */
export function hasTitle(headingLine: string): boolean {
  return HEADING.test(headingLine);
}

/**
 * The heading line and body of an edited text; the preamble has no heading line. A first
 * line left blank, or holding stars and no title, takes `sourceHeading` (the source unit's
 * heading line): a heading line is never written without a title.
 */
export function splitUnitText(text: string, isPreamble: boolean, sourceHeading = ""): { headingLine: string; body: string } {
  if (isPreamble) return { headingLine: "", body: text };
  const cut = text.indexOf("\n");
  const first = cut === -1 ? text : text.slice(0, cut);
  const typed = /^\*+\s/.test(first) || /^\*+$/.test(first) ? first : `* ${first}`;
  return {
    headingLine: hasTitle(typed) ? typed : sourceHeading,
    body: cut === -1 ? "" : text.slice(cut + 1),
  };
}

// --- merging ------------------------------------------------------------------------------------

/** Two translated units say the same thing (trailing white space of the body does not count). */
export function sameUnit(a: TranslatedUnit | undefined, b: TranslatedUnit | undefined): boolean {
  if (!a || !b) return a === b;
  return (
    a.headingLine === b.headingLine &&
    a.status === b.status &&
    a.sourceHash === b.sourceHash &&
    a.body.trimEnd() === b.body.trimEnd() &&
    a.props.join("\n") === b.props.join("\n")
  );
}

/**
 * Three-way merge of a translation file by units: `mine` was edited from `base` while the file
 * became `theirs` (another program, the editor, a batch). Units changed on one side only take
 * that side; units changed on both sides take mine. A unit deleted on one side and changed on
 * the other is kept: a deletion never takes translated text with it.
 */
export function mergeTranslationUnits(
  base: TranslationDoc,
  mine: TranslationDoc,
  theirs: TranslationDoc,
): Map<string, TranslatedUnit> {
  const merged = new Map(mine.units);
  for (const [key, their] of theirs.units) {
    const original = base.units.get(key);
    const own = mine.units.get(key);
    if (!original) {
      if (!own) merged.set(key, their);
      continue;
    }
    if (sameUnit(original, their)) continue;
    if (!own || sameUnit(original, own)) merged.set(key, their);
  }
  for (const [key, original] of base.units) {
    if (theirs.units.has(key)) continue;
    if (sameUnit(original, mine.units.get(key))) merged.delete(key);
  }
  return merged;
}
